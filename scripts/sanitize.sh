#!/usr/bin/env bash
# Sanitizer builds of the tests, each in its own build folder:
#   scripts/sanitize.sh address [ctest args]   ASan + UBSan, the whole suite (build/asan)
#   scripts/sanitize.sh thread  [ctest args]   TSan, all but the host checks (build/tsan)
# Any report fails the run. Not part of scripts/test.sh: each build compiles JUCE again.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

kind="${1:-address}"
shift || true
case "$kind" in
    address) build="$ZQ_ROOT/build/asan" ;;
    thread) build="$ZQ_ROOT/build/tsan" ;;
    *) echo "usage: scripts/sanitize.sh address|thread [ctest arguments]" >&2; exit 2 ;;
esac

bash "$ZQ_ROOT/scripts/setup.sh"

cmake -S "$ZQ_ROOT" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZQ_BUILD_TESTS=ON -DZQ_SANITIZE="$kind"

export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# LeakSanitizer stays on; only the LV2 hosting library's own leaks are suppressed.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export LSAN_OPTIONS="suppressions=$ZQ_ROOT/tests/sanitizers/lsan.supp:print_suppressions=0"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

cd "$build"
if [ "$kind" = thread ]; then
    # Every label but the host checks (those run the plug-in inside JUCE's hosting of its own formats, the same
    # threads again). Between them: audio with MIDI, MIDI learn's glide timer, the latency watch and host state
    # calls from two threads (SessionThreads); a showing editor's tick with the transfer probe against all of
    # those (EditorThreads); the probe alone (TransferProbe); the update worker against a real server (network).
    # The layer check among the unit tests reads the processor library and the header baseline.
    cmake --build "$build" -j "$ZQ_JOBS" --target zq-unit-tests zq-gui-tests zq-network-tests zq-hw-processor \
        zq-processor-header-baseline
    xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure -j "$ZQ_JOBS" -L "unit|gui|network" "$@"
else
    cmake --build "$build" -j "$ZQ_JOBS"
    xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure -j "$ZQ_JOBS" "$@"
fi
