#!/bin/sh
# Removes what install.sh installed, by its list of installed files: nothing else, even in the same folders.
# Folders it made go too, once they are empty.
set -eu

usage() { echo "usage: uninstall.sh [--system]   (--system: the installation under /usr/local, as root)"; }

mode=user
quiet=no
for argument in "$@"; do
    case "$argument" in
        --system) mode=system ;;
        --quiet) quiet=yes ;;
        -h | --help) usage; exit 0 ;;
        *) usage >&2; exit 2 ;;
    esac
done

here=$(cd "$(dirname "$0")" && pwd)
. "$here/paths.sh"
places "$mode" || exit 1

if [ ! -f "$list" ]; then
    echo "ZQ-T42 VCA Comp is not installed here (there is no $list)." >&2
    exit 1
fi

# Read whole first: the list removes itself.
entries=$(cat "$list")

# Only what lies in the places install.sh uses, whatever the list says: files in them, and folders in them, of
# them, or above them that install.sh had to make (never the home folder itself).
inside() { # kind path
    case "$2" in
        */../* | */.. | */./* | */.) return 1 ;;
    esac
    for root in "$vst3" "$lv2" "$bin" "$share"; do
        case "$2" in
            "$root" | "$root"/*) return 0 ;;
        esac
        if [ "$1" = d ] && [ "$2" != "${HOME:-}" ] && [ "$2" != / ]; then
            case "$root" in
                "$2"/*) return 0 ;;
            esac
        fi
    done
    return 1
}

printf '%s\n' "$entries" | while IFS= read -r line; do
    kind=${line%% *}
    path=${line#* }
    if [ "$kind" = f ] && inside f "$path" && { [ -f "$path" ] || [ -L "$path" ]; }; then
        rm -f "$path"
    fi
done

# Folders deepest first; one that holds anything else stays.
printf '%s\n' "$entries" | awk '{ line[NR] = $0 } END { for (i = NR; i > 0; i--) print line[i] }' |
    while IFS= read -r line; do
        kind=${line%% *}
        path=${line#* }
        if [ "$kind" = d ] && inside d "$path" && [ -d "$path" ] && [ ! -L "$path" ]; then
            rmdir "$path" 2>/dev/null || true
        fi
    done

[ "$quiet" = yes ] || echo "ZQ-T42 VCA Comp is uninstalled."
