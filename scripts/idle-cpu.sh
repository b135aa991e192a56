#!/usr/bin/env bash
# The Standalone's CPU with its editor open and idle (no audio device, nothing moving), as a share of one core:
# user + system time of all its threads from /proc/<pid>/stat over a span of wall-clock time, under Xvfb.
#
#   scripts/idle-cpu.sh [STANDALONE] [SECONDS]
#
# STANDALONE defaults to the Release build's (build/release), else the test build's; SECONDS to 30.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

title="ZQ-T42 VCA Comp"

if [ "${1:-}" = "--on-display" ]; then
    # Second stage, on the prepared X server.
    standalone="$2"
    seconds="$3"
    home="$(mktemp -d)"
    trap 'rm -rf "$home"' EXIT

    # A fresh home folder: the window opens at 100 % with the default settings.
    HOME="$home" "$standalone" >/dev/null 2>&1 &
    pid=$!
    # JUCE names its window in UTF-8, which "xwininfo -name" does not match; the window list shows it.
    shown() { xwininfo -root -children 2>/dev/null | grep -qF "\"$title\""; }
    for _ in $(seq 100); do
        shown && break
        sleep 0.2
    done
    if ! shown; then
        echo "idle-cpu: the Standalone showed no window" >&2
        kill "$pid" 2>/dev/null || true
        exit 1
    fi
    sleep 3 # start-up and the first paints are not idling

    # Fields 14 and 15 (utime, stime) in clock ticks; counted after the command name, which may hold spaces.
    cpu_ticks() { sed 's/^.*) //' "/proc/$pid/stat" | awk '{ print $12 + $13 }'; }
    t0=$(date +%s.%N)
    c0=$(cpu_ticks)
    sleep "$seconds"
    c1=$(cpu_ticks)
    t1=$(date +%s.%N)
    kill "$pid"
    wait "$pid" 2>/dev/null || true

    hz=$(getconf CLK_TCK)
    awk -v c="$((c1 - c0))" -v hz="$hz" -v t0="$t0" -v t1="$t1" 'BEGIN {
        wall = t1 - t0
        printf "idle CPU: %.2f %% of one core (%.2f s of CPU in %.1f s)\n", 100 * c / hz / wall, c / hz, wall
    }'
    exit 0
fi

standalone="${1:-}"
seconds="${2:-30}"
if [ -z "$standalone" ]; then
    for candidate in "$ZQ_ROOT/build/release/ZqT42_artefacts/Release/Standalone/ZQ-T42-VCA-Comp" \
                     "$ZQ_ROOT/build/tests/ZqT42_artefacts/RelWithDebInfo/Standalone/ZQ-T42-VCA-Comp"; do
        if [ -x "$candidate" ]; then
            standalone="$candidate"
            break
        fi
    done
fi
if [ ! -x "$standalone" ]; then
    echo "idle-cpu: no Standalone built; run scripts/main.sh or scripts/test.sh first, or name one" >&2
    exit 1
fi
standalone="$(cd "$(dirname "$standalone")" && pwd)/$(basename "$standalone")"

# JUCE's windows need a bare X server prepared; zq-bare-x (from the test build) does that and holds it.
tests="$ZQ_ROOT/build/tests"
if [ ! -f "$tests/CMakeCache.txt" ]; then
    cmake -S "$ZQ_ROOT" -B "$tests" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZQ_BUILD_TESTS=ON -DZQ_BUILD_BENCH=ON >/dev/null
fi
cmake --build "$tests" --target zq-bare-x >/dev/null 2>&1 || cmake --build "$tests" --target zq-bare-x

echo "idle-cpu: $standalone, editor open and idle for $seconds s"
xvfb-run -a -s "-screen 0 1920x1080x24" "$tests/tests/host/zq-bare-x" \
    bash "$ZQ_ROOT/scripts/idle-cpu.sh" --on-display "$standalone" "$seconds"
