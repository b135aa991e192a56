#!/bin/sh
# Installs ZQ-T42 VCA Comp from this folder: for the current user (the default) into ~/.vst3, ~/.lv2 and
# ~/.local/bin with a desktop entry, or with --system under /usr/local (run as root). Every file and folder it
# makes is written down, so uninstall.sh removes exactly those and nothing else.
set -eu

usage() {
    echo "usage: ./install.sh [--system]"
    echo "  (no option)  for you alone: ~/.vst3, ~/.lv2, ~/.local/bin and your applications menu"
    echo "  --system     for everyone, under /usr/local (run as root: sudo ./install.sh --system)"
}

mode=user
case "${1:-}" in
    "") ;;
    --system) mode=system ;;
    -h | --help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
esac
[ $# -le 1 ] || { usage >&2; exit 2; }

here=$(cd "$(dirname "$0")" && pwd)
. "$here/paths.sh"
places "$mode" || exit 1

if [ -f "$list" ]; then
    echo "Removing the earlier installation first."
    sh "$here/uninstall.sh" ${system_flag} --quiet
fi

made=$(mktemp)
trap 'rm -f "$made"' EXIT

# Makes a folder and each missing parent, writing down those it made (parents first).
make_folder() {
    if [ ! -d "$1" ]; then
        make_folder "$(dirname "$1")"
        mkdir "$1"
        printf 'd %s\n' "$1" >>"$made"
    fi
}

put_file() { # source destination mode
    make_folder "$(dirname "$2")"
    rm -f "$2"
    cp "$1" "$2"
    chmod "$3" "$2"
    printf 'f %s\n' "$2" >>"$made"
}

put_bundle() { # bundle folder in here, destination folder
    if [ -e "$2/$1" ]; then
        echo "Replacing $2/$1, which another installation had put there."
        rm -rf "$2/$1"
    fi
    make_folder "$2"
    (cd "$here" && find "$1" -type d | LC_ALL=C sort) | while IFS= read -r folder; do
        make_folder "$2/$folder"
    done
    (cd "$here" && find "$1" -type f | LC_ALL=C sort) | while IFS= read -r file; do
        put_file "$here/$file" "$2/$file" 644
    done
}

put_bundle "$bundle_vst3" "$vst3"
put_bundle "$bundle_lv2" "$lv2"
put_file "$here/standalone/$command" "$bin/$command" 755
put_file "$here/standalone/$app_id.png" "$icon" 644

make_folder "$(dirname "$desktop")"
rm -f "$desktop"
sed -e "s|@EXEC@|\"$bin/$command\"|" -e "s|@ICON@|$icon|" "$here/standalone/$app_id.desktop" >"$desktop"
chmod 644 "$desktop"
printf 'f %s\n' "$desktop" >>"$made"

put_file "$here/uninstall.sh" "$record/uninstall.sh" 755
put_file "$here/paths.sh" "$record/paths.sh" 644
printf 'f %s\n' "$list" >>"$made"
cp "$made" "$list.new"
mv "$list.new" "$list"

echo "Installed ZQ-T42 VCA Comp:"
echo "  VST3        $vst3/$bundle_vst3"
echo "  LV2         $lv2/$bundle_lv2"
echo "  Standalone  $bin/$command (and in your applications menu)"
echo "Rescan plug-ins in your DAW. To remove it: $record/uninstall.sh${system_flag:+ $system_flag}"

if [ "$mode" = user ]; then
    case ":$PATH:" in
        *":$bin:"*) ;;
        *) echo "Note: $bin is not on your PATH yet; it is after your next login on most systems." ;;
    esac
fi
