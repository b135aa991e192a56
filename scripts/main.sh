#!/usr/bin/env bash
# Set-up, Release build, install of the VST3 and LV2 into the user's plug-in folders, and a demo render.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bash "$ZQ_ROOT/scripts/setup.sh"

build="$ZQ_ROOT/build/release"
cmake -S "$ZQ_ROOT" -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "$ZQ_JOBS"

artefacts="$build/ZqT42_artefacts/Release"
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
rm -rf "$HOME/.vst3/ZQ-T42-VCA-Comp.vst3" "$HOME/.lv2/ZQ-T42-VCA-Comp.lv2"
cp -R "$artefacts/VST3/ZQ-T42-VCA-Comp.vst3" "$HOME/.vst3/"
cp -R "$artefacts/LV2/ZQ-T42-VCA-Comp.lv2" "$HOME/.lv2/"

echo
echo "Installed:"
echo "  VST3        $HOME/.vst3/ZQ-T42-VCA-Comp.vst3"
echo "  LV2         $HOME/.lv2/ZQ-T42-VCA-Comp.lv2"
echo "  Standalone  $artefacts/Standalone/ZQ-T42-VCA-Comp"
echo "  Tool        $build/tools/zq-t42/zq-t42"
echo

"$build/tools/zq-t42/zq-t42" demo "$ZQ_ROOT/demo"
