#!/usr/bin/env bash
# Set-up, a test build (optimised, with assertions) and every test under CTest; GUI tests run under Xvfb.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bash "$ZQ_ROOT/scripts/setup.sh"

build="$ZQ_ROOT/build/tests"
cmake -S "$ZQ_ROOT" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZQ_BUILD_TESTS=ON -DZQ_BUILD_BENCH=ON
cmake --build "$build" -j "$ZQ_JOBS"

cd "$build"
run_tests() { xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure "$@"; }
if ! run_tests -j "$ZQ_JOBS" "$@"; then
    # Several checks hold real deadlines (network timeouts, windows of other processes on a shared X server); on a
    # two-core machine under load one can miss. Each failure above is printed in full; a test that fails again on
    # its own, with the machine otherwise idle, is a fault and fails the run.
    echo "Some tests failed. Running only those again, one at a time, to tell a fault from a missed deadline:"
    run_tests --rerun-failed
fi
