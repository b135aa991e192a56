#!/usr/bin/env bash
# Redraws every picture of the face into resources/ with tools/zq-art, then writes a preview of the whole panel.
# The pictures are committed; run this after changing the generator or the layout, and commit the result.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bash "$ZQ_ROOT/scripts/setup.sh"

build="$ZQ_ROOT/build/art"
cmake -S "$ZQ_ROOT" -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "$ZQ_JOBS" --target zq-art
"$build/tools/zq-art/zq-art" "$ZQ_ROOT/resources"

# The preview reads the compiled-in pictures, so the new ones are built in first.
cmake --build "$build" -j "$ZQ_JOBS" --target zq-art
"$build/tools/zq-art/zq-art" preview "$ZQ_ROOT/build/art/preview.png" 1600
