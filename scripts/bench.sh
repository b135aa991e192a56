#!/usr/bin/env bash
# Release build of the benchmarks and one run of them.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bash "$ZQ_ROOT/scripts/setup.sh"

build="$ZQ_ROOT/build/bench"
cmake -S "$ZQ_ROOT" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZQ_BUILD_BENCH=ON
cmake --build "$build" -j "$ZQ_JOBS" --target zq-bench
xvfb-run -a "$build/bench/zq-bench" "$@"
