#!/usr/bin/env bash
# Renders every picture of the face into resources/ from a model of the unit, then writes a preview of the panel.
#   1. zq-art prints the unit's flat inks (panel print, meter scale, key legends) and scene.json, the geometry of
#      every picture, from the same layout code as the face; it also draws the brand pictures into resources/brand.
#   2. Blender (Cycles, on the CPU) builds the unit around them and renders the panel and every film strip
#      (tools/art/render_panel.py), with a progress line per picture and per frame.
#   3. pngquant packs each picture into a palette where that keeps it within the quality floor below.
# The pictures are committed; run this after changing the model, the prints or the layout, and commit the result.
# Options pass on to the renderer, e.g. --only knob_1.png --frames 0,32,63 --samples 8 for a quick look.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ZQ_WITH_ART=1 bash "$ZQ_ROOT/scripts/setup.sh"

started=$(date +%s)
# The same build folder as scripts/main.sh: after a build of the product only the art tool is left to compile.
build="$ZQ_ROOT/build/release"
cmake -S "$ZQ_ROOT" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$ZQ_JOBS" --target zq-art

prints="$ZQ_ROOT/build/art/prints"
rm -rf "$prints"
mkdir -p "$prints"
"$build/tools/zq-art/zq-art" prints "$prints"
"$build/tools/zq-art/zq-art" brand "$ZQ_ROOT/resources"

rendered="$ZQ_ROOT/build/art/rendered"
rm -rf "$rendered"
mkdir -p "$rendered"
# Blender's own chatter is left out; the script's progress lines and any error come through.
set +e
blender -b --factory-startup -noaudio --python-exit-code 1 -P "$ZQ_ROOT/tools/art/render_panel.py" -- \
    --scene "$prints/scene.json" --out "$rendered" "$@" 2>&1 |
    grep --line-buffered -E '^(render_panel|  |usage)|rror|Traceback|File "'
status=${PIPESTATUS[0]}
set -e
if [ "$status" -ne 0 ]; then
    echo "art: the renderer failed (exit $status); resources/ is unchanged" >&2
    exit 1
fi

# A palette of 256 colours, without dithering (which would only add noise), where pngquant judges the result at
# least 90 of 100 alike; otherwise the picture keeps its full colour. A render with options (a quick look, some
# pictures or frames only) stays in build/art/rendered and leaves resources/ alone.
target="$ZQ_ROOT/resources"
[ $# -eq 0 ] || target="$rendered/packed"
mkdir -p "$target"
for picture in "$rendered"/*.png; do
    name="$(basename "$picture")"
    if pngquant --quality=90-100 --speed 1 --nofs --strip --force --output "$rendered/q-$name" "$picture" 2>/dev/null; then
        mv "$rendered/q-$name" "$target/$name"
        echo "art: $name $(stat -c %s "$target/$name") bytes (palette)"
    else
        cp "$picture" "$target/$name"
        echo "art: $name $(stat -c %s "$target/$name") bytes (full colour)"
    fi
done
if [ $# -gt 0 ]; then
    echo "art: done in $(( $(date +%s) - started )) s; the pictures are in $target, resources/ is unchanged"
    exit 0
fi

# The preview reads the compiled-in pictures, so the new ones are built in first.
cmake --build "$build" -j "$ZQ_JOBS" --target zq-art
"$build/tools/zq-art/zq-art" preview "$ZQ_ROOT/build/art/preview.png" 1600
echo "art: done in $(( $(date +%s) - started )) s; preview in build/art/preview.png"
