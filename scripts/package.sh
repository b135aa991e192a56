#!/usr/bin/env bash
# A Release build, then what a user installs without building anything, in dist/:
#   <productKey>-<version>-linux-x86_64.tar.gz        unpack and run install.sh (the file the update flow offers)
#   orvane-zq-t42-vca-comp_<version>_amd64.deb         for dpkg or apt
#   <productKey>-<version>-linux-x86_64-debug.tar.gz  debug symbols of the shipped binaries, by build id
# Two runs on the same build give byte-identical files (SOURCE_DATE_EPOCH: the last commit's time unless set).
#
# ZQ_PACKAGE_BUILD=DIR packages an existing build folder without building; ZQ_PACKAGE_OUT=DIR writes elsewhere;
# ZQ_PACKAGE_DEB=0 makes the archive alone; ZQ_PACKAGE_SYMBOLS=0 strips without keeping the symbols;
# ZQ_LV2_BUNDLE=DIR takes the LV2 bundle from DIR.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

dist="${ZQ_PACKAGE_OUT:-$ZQ_ROOT/dist}"
make_deb="${ZQ_PACKAGE_DEB:-1}"
keep_symbols="${ZQ_PACKAGE_SYMBOLS:-1}"
export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git -C "$ZQ_ROOT" log -1 --format=%ct 2>/dev/null || echo 0)}"
export LC_ALL=C TZ=UTC

if [ -n "${ZQ_PACKAGE_BUILD:-}" ]; then
    build="$ZQ_PACKAGE_BUILD"
else
    ZQ_WITH_PACKAGING="$make_deb" bash "$ZQ_ROOT/scripts/setup.sh"
    build="$ZQ_ROOT/build/release"
    cmake -S "$ZQ_ROOT" -B "$build" -DCMAKE_BUILD_TYPE=Release
    cmake --build "$build" -j "$ZQ_JOBS"
fi

# What the build made.
artefacts="$(dirname "$(find "$build/ZqT42_artefacts" -mindepth 2 -maxdepth 2 -type d -name VST3 | sort | head -n 1)")"
config="$(basename "$artefacts")"
vst3_bundle="$artefacts/VST3/ZQ-T42-VCA-Comp.vst3"
standalone="$artefacts/Standalone/ZQ-T42-VCA-Comp"
lv2_bundle="${ZQ_LV2_BUNDLE:-}"
if [ -z "$lv2_bundle" ]; then
    # Whichever target makes it, the build holds one LV2 bundle of this name.
    mapfile -t found < <(find "$build" -type d -name ZQ-T42-VCA-Comp.lv2 -not -path '*/CMakeFiles/*' | sort)
    if [ ${#found[@]} -ne 1 ]; then
        echo "package: expected one ZQ-T42-VCA-Comp.lv2 in $build, found ${#found[@]}: ${found[*]:-}" >&2
        exit 1
    fi
    lv2_bundle="${found[0]}"
fi
tool="$build/tools/orvane-update/orvane-update"
for need in "$vst3_bundle" "$lv2_bundle" "$standalone" "$tool"; do
    [ -e "$need" ] || { echo "package: $need is missing from the build" >&2; exit 1; }
done

archive_name="$("$tool" name)"          # <productKey>-<version>-<platform>.tar.gz
stem="${archive_name%.tar.gz}"
product="${stem%%-*}"
rest="${stem#*-}"
version="${rest%%-*}"
platform="${rest#*-}"
package=orvane-zq-t42-vca-comp
command=zq-t42-vca-comp
app_id=audio.orvane.zq-t42-vca-comp
packaging="$ZQ_ROOT/packaging/linux"
notices="$ZQ_ROOT/resources/notices/THIRD-PARTY-NOTICES.txt"
icon_source="$ZQ_ROOT/resources/brand/brandMark.png"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
stage="$work/$stem"
symbols="$work/symbols"
mkdir -p "$stage/standalone" "$symbols" "$dist"

# Shipped binaries are stripped; their symbols go to a file of their own, found by build id.
strip_into_symbols() {
    local binary="$1" id debug
    if [ "$keep_symbols" != 1 ]; then
        strip --remove-section=.comment --remove-section=.note --strip-unneeded "$binary"
        return
    fi
    id="$(readelf -n "$binary" | sed -n 's/.*Build ID: *\([0-9a-f]*\).*/\1/p' | head -n 1)"
    [ -n "$id" ] || { echo "package: $binary has no build id" >&2; exit 1; }
    debug="$symbols/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug"
    mkdir -p "$(dirname "$debug")"
    objcopy --only-keep-debug --compress-debug-sections=zlib "$binary" "$debug"
    strip --remove-section=.comment --remove-section=.note --strip-unneeded "$binary"
    objcopy --add-gnu-debuglink="$debug" "$binary"
    chmod 644 "$debug"
}

cp -R "$vst3_bundle" "$stage/ZQ-T42-VCA-Comp.vst3"
cp -R "$lv2_bundle" "$stage/ZQ-T42-VCA-Comp.lv2"
cp "$standalone" "$stage/standalone/$command"
find "$stage" -type d -exec chmod 755 {} +
find "$stage" -type f -exec chmod 644 {} +
chmod 755 "$stage/standalone/$command"

# Nothing of the build machine goes out: no source or build path in any file, the debug symbols included (checked
# before they are split off and compressed).
if [ "$config" = Release ]; then
    for path in "$ZQ_ROOT" "$(cd "$build" && pwd -P)"; do
        if grep -rlF -- "$path" "$stage" >/dev/null; then
            echo "package: the build path $path is inside: $(grep -rlF -- "$path" "$stage" | head -n 3)" >&2
            exit 1
        fi
    done
fi

mapfile -t binaries < <(find "$stage" -type f \( -name '*.so' -o -path "*/standalone/$command" \) | sort)
for binary in "${binaries[@]}"; do
    strip_into_symbols "$binary"
done

echo "Shared libraries the shipped binaries need:"
bash "$ZQ_ROOT/scripts/check-needed.sh" "$stage"

# The newest C library symbol version any binary needs: the list's min_os on Linux.
glibc="$(for binary in "${binaries[@]}"; do objdump -T "$binary"; done |
    grep -o 'GLIBC_[0-9][0-9.]*' | sed 's/GLIBC_//' | sort -V | tail -n 1)"
libraries="$(for binary in "${binaries[@]}"; do
    readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'
done | sort -u | tr '\n' ' ' | sed 's/ $//')"

printf 'product %s\nversion %s\nplatform %s\nglibc %s\n' "$product" "$version" "$platform" "$glibc" \
    >"$stage/BUILD-INFO"
awk -v version="$version" -v glibc="$glibc" -v libraries="$(echo "$libraries" | fold -s -w 76)" \
    '{ gsub(/@VERSION@/, version); gsub(/@GLIBC@/, glibc); gsub(/@LIBRARIES@/, libraries); print }' \
    "$packaging/README.txt" >"$stage/README.txt"
cp "$notices" "$stage/THIRD-PARTY-NOTICES.txt"
cp "$packaging/install.sh" "$packaging/uninstall.sh" "$packaging/paths.sh" "$stage/"
cp "$packaging/$app_id.desktop" "$icon_source" "$stage/standalone/"
mv "$stage/standalone/$(basename "$icon_source")" "$stage/standalone/$app_id.png"
chmod 644 "$stage/BUILD-INFO" "$stage/README.txt" "$stage/THIRD-PARTY-NOTICES.txt" "$stage/paths.sh" \
    "$stage/standalone/$app_id.desktop" "$stage/standalone/$app_id.png"
chmod 755 "$stage/install.sh" "$stage/uninstall.sh"

# Fixed times and owners, sorted entries, no name or time in the gzip header.
reproducible_tar() { # folder-in-work...
    tar --sort=name --format=gnu --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
        -C "$work" -cf - "$@" | gzip -9n
}
reproducible_tar "$stem" >"$dist/$archive_name"
if [ "$keep_symbols" = 1 ]; then
    (cd "$work" && mv symbols "$stem-debug") && reproducible_tar "$stem-debug" >"$dist/$stem-debug.tar.gz"
fi

if [ "$make_deb" = 1 ]; then
    root="$work/deb"
    doc="$root/usr/share/doc/$package"
    mkdir -p "$root/DEBIAN" "$root/usr/lib/vst3" "$root/usr/lib/lv2" "$root/usr/bin" "$root/usr/share/applications" \
        "$root/usr/share/icons/hicolor/512x512/apps" "$root/usr/share/man/man1" "$doc"
    cp -R "$stage/ZQ-T42-VCA-Comp.vst3" "$root/usr/lib/vst3/"
    cp -R "$stage/ZQ-T42-VCA-Comp.lv2" "$root/usr/lib/lv2/"
    cp "$stage/standalone/$command" "$root/usr/bin/"
    cp "$stage/standalone/$app_id.png" "$root/usr/share/icons/hicolor/512x512/apps/"
    sed -e "s|@EXEC@|$command|" -e "s|@ICON@|$app_id|" "$packaging/$app_id.desktop" \
        >"$root/usr/share/applications/$app_id.desktop"
    # Debian ships the GPL and Apache licence texts once, in /usr/share/common-licenses: refer to them there.
    awk '
        /^ +GNU GENERAL PUBLIC LICENSE$/ { skip = "gpl"; print "On Debian systems the complete text of the GNU General Public License version 3 is in"; print "/usr/share/common-licenses/GPL-3."; next }
        skip == "gpl" { if ($0 ~ /why-not-lgpl\.html>\.$/) skip = ""; next }
        /^ +Apache License$/ { skip = "apache"; print "On Debian systems the complete text of the Apache License 2.0 is in"; print "/usr/share/common-licenses/Apache-2.0."; next }
        skip == "apache" { if ($0 ~ /^ +limitations under the License\.$/) skip = ""; next }
        { print }
        END { if (skip != "") exit 1 }
    ' "$notices" >"$doc/copyright"
    gzip -9n <"$packaging/$command.1" >"$root/usr/share/man/man1/$command.1.gz"
    printf '%s (%s) stable; urgency=medium\n\n  * Release %s.\n\n -- Orvane <support@orvane.audio>  %s\n' \
        "$package" "$version" "$version" "$(date -u -R -d "@$SOURCE_DATE_EPOCH")" | gzip -9n >"$doc/changelog.gz"
    find "$root" -type d -exec chmod 755 {} +
    find "$root" -type f -exec chmod 644 {} +
    chmod 755 "$root/usr/bin/$command"

    # Depends from the libraries the binaries really link, as Debian's own packages get it.
    mkdir -p "$work/shlibs/debian"
    printf 'Source: %s\n\nPackage: %s\nArchitecture: amd64\n' "$package" "$package" >"$work/shlibs/debian/control"
    depends="$(cd "$work/shlibs" && dpkg-shlibdeps -O \
        "$root/usr/bin/$command" $(find "$root/usr/lib" -name '*.so' | sort) 2>"$work/shlibdeps.log" |
        sed -n 's/^shlibs:Depends=//p')"
    [ -n "$depends" ] || { cat "$work/shlibdeps.log" >&2; echo "package: dpkg-shlibdeps found nothing" >&2; exit 1; }
    installed_size="$(find "$root" -path "$root/DEBIAN" -prune -o -type f -printf '%s\n' |
        awk '{ kib += int(($1 + 1023) / 1024) } END { print kib }')"

    cat >"$root/DEBIAN/control" <<CONTROL
Package: $package
Version: $version
Architecture: amd64
Maintainer: Orvane <support@orvane.audio>
Installed-Size: $installed_size
Depends: $depends
Section: sound
Priority: optional
Homepage: https://orvane.audio
Description: single-band VCA compressor/limiter (VST3, LV2, standalone)
 ZQ-T42 VCA Comp is a single-band VCA compressor and limiter with a
 photographic front panel, analysis displays, presets with A/B compare,
 undo and MIDI learn.
 .
 This package installs it as a VST3 plug-in in /usr/lib/vst3, an LV2
 plug-in in /usr/lib/lv2 and the standalone application zq-t42-vca-comp.
CONTROL
    (cd "$root" && find usr -type f | sort | xargs md5sum) >"$root/DEBIAN/md5sums"
    chmod 644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"
    find "$root" -exec touch --no-dereference --date="@$SOURCE_DATE_EPOCH" {} +
    deb="$dist/${package}_${version}_amd64.deb"
    dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null

    if command -v lintian >/dev/null 2>&1; then
        echo "lintian $(basename "$deb"):"
        lintian --info --display-info --no-tag-display-limit "$deb" | tee "$work/lintian.txt" || true
        if grep -q '^E: ' "$work/lintian.txt"; then
            echo "package: lintian reports errors" >&2
            exit 1
        fi
    fi
fi

echo
echo "Packages in $dist:"
(cd "$dist" && ls -l "$archive_name" ${deb:+"$(basename "$deb")"} |
    awk '{ print "  " $5 "  " $9 }')
[ "$keep_symbols" != 1 ] || (cd "$dist" && ls -l "$stem-debug.tar.gz" | awk '{ print "  " $5 "  " $9 }')
