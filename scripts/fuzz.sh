#!/usr/bin/env bash
# Builds the libFuzzer targets with clang 14 under ASan and UBSan (build/fuzz) and runs each one, seeded with the
# shipped resources and the test fixtures:
#   scripts/fuzz.sh [target...]            every target, or the ones named
#   ZQ_FUZZ_RUNS=N scripts/fuzz.sh         executions per target (default 1 000 000)
#   ZQ_FUZZ_SECONDS=S scripts/fuzz.sh      and at most S seconds per target (default: no limit)
# Targets: state-blob preset-file face-layout theme update-list lv2-state. Inputs may reach each reader's size cap, and
# the state-blob and preset-file targets read an input that starts with 0xfe as a repeated piece (see
# fuzz/FuzzSupport.h), so counts past the caps are reached with short inputs. A finding stops its target and leaves the input
# in build/fuzz/findings/<target>/; copy it into tests/fixtures/hostile/ and give it a test. Each target's corpus
# grows in build/fuzz/corpus/<target>/ and is reused by the next run.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ZQ_WITH_FUZZ=1 bash "$ZQ_ROOT/scripts/setup.sh"

build="$ZQ_ROOT/build/fuzz"
runs="${ZQ_FUZZ_RUNS:-1000000}"
seconds="${ZQ_FUZZ_SECONDS:-0}"
all=(state-blob preset-file face-layout theme update-list lv2-state)
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all[@]}")

CC=clang-14 CXX=clang++-14 cmake -S "$ZQ_ROOT" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZQ_FUZZ=ON
cmake --build "$build" -j "$ZQ_JOBS" --target "${targets[@]/#/fuzz-}"

fixtures="$ZQ_ROOT/tests/fixtures/hostile"
seeds_for() {
    case "$1" in
        state-blob) echo "$ZQ_ROOT/fuzz/seeds/state-blob $fixtures/blobs" ;;
        preset-file) echo "$ZQ_ROOT/fuzz/seeds/preset-file $fixtures/presets" ;;
        face-layout) echo "$ZQ_ROOT/fuzz/seeds/face-layout $fixtures/layouts" ;;
        theme) echo "$ZQ_ROOT/fuzz/seeds/theme $fixtures/themes" ;;
        update-list) echo "$ZQ_ROOT/fuzz/seeds/update-list $fixtures/update-lists" ;;
        lv2-state) echo "$ZQ_ROOT/fuzz/seeds/lv2-state $fixtures/blobs" ;;
    esac
}
# Inputs may be as long as each reader accepts (1 MiB of text; the blob adds its 8-byte header and a null, the
# update list its first byte), so sizes just past the caps are reached too.
max_len_for() {
    case "$1" in
        state-blob) echo 1048600 ;;
        update-list) echo 1048590 ;;
        *) echo 1048590 ;;
    esac
}

export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Leak checking on, as in the sanitizer suite: the processor each target keeps for the whole run stays reachable.
export ASAN_OPTIONS="detect_leaks=1"
export LSAN_OPTIONS="suppressions=$ZQ_ROOT/tests/sanitizers/lsan.supp:print_suppressions=0"
summary=()
status=0
for t in "${targets[@]}"; do
    corpus="$build/corpus/$t"
    findings="$build/findings/$t"
    mkdir -p "$corpus" "$findings"
    # The shipped files seed the layout and theme readers.
    case "$t" in
        face-layout) cp "$ZQ_ROOT/resources/controls.json" "$corpus/shipped-controls.json" ;;
        theme) cp "$ZQ_ROOT/resources/theme.json" "$corpus/shipped-theme.json" ;;
    esac
    seeds=()
    for dir in $(seeds_for "$t"); do [ -d "$dir" ] && seeds+=("$dir"); done

    log="$build/$t.log"
    echo "fuzz: $t, $runs executions$([ "$seconds" -gt 0 ] && echo " or $seconds s")"
    if ! "$build/fuzz/fuzz-$t" -runs="$runs" -max_total_time="$seconds" -max_len="$(max_len_for "$t")" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
        -artifact_prefix="$findings/" "$corpus" "${seeds[@]}" >"$log" 2>&1; then
        echo "fuzz: $t FOUND A FAULT; see $log and $findings" >&2
        status=1
    fi
    executions="$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | awk '{print $2}' | tail -1)"
    coverage="$(grep -Eo 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -1)"
    summary+=("$(printf '%-12s executions %-9s %s, corpus %s files' "$t" "${executions:-?}" "${coverage:-?}" \
        "$(find "$corpus" -type f | wc -l)")")
done

echo
printf '%s\n' "${summary[@]}"
exit $status
