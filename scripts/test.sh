#!/usr/bin/env bash
# Set-up, a test build (optimised, with assertions) and every test under CTest; GUI tests run under Xvfb.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bash "$ZQ_ROOT/scripts/setup.sh"

build="$ZQ_ROOT/build/tests"
cmake -S "$ZQ_ROOT" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZQ_BUILD_TESTS=ON -DZQ_BUILD_BENCH=ON
cmake --build "$build" -j "$ZQ_JOBS"

cd "$build"
xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure -j "$ZQ_JOBS" "$@"
