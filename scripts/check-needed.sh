#!/usr/bin/env bash
# Lists the shared libraries (NEEDED entries) of every ELF binary in the given files and folders and fails when one
# needs a library outside the allow-list: what ships must run on a desktop Debian or Ubuntu that has none of the
# development packages. Usage: check-needed.sh PATH...
set -euo pipefail

# Each of these is on every desktop Debian 12 and Ubuntu 22.04 or newer:
allowed=(
    libc.so.6 libm.so.6 ld-linux-x86-64.so.2          # glibc (libc6): every program
    libstdc++.so.6 libgcc_s.so.1                      # the GCC runtime every C++ program there uses
    libcurl.so.4                                      # libcurl4: HTTPS for the update check
    libfreetype.so.6                                  # libfreetype6: every desktop draws its text with it
    libpng16.so.16 libjpeg.so.62 libz.so.1            # libpng16-16, libjpeg62-turbo / libjpeg-turbo8, zlib1g
    libasound.so.2                                    # libasound2: ALSA, under PulseAudio and PipeWire alike
    # The Standalone's audio-file support: libsndfile1, which PulseAudio and PipeWire need, brings libflac12,
    # libogg0, libvorbis0a and libvorbisenc2; libcanberra0 (the desktop's event sounds) brings libvorbisfile3.
    libFLAC.so.12 libogg.so.0 libvorbis.so.0 libvorbisenc.so.2 libvorbisfile.so.3
    # JUCE opens the X11 libraries itself at run time; none is linked today, and any of them would be fine.
    libX11.so.6 libXext.so.6 libXrandr.so.2 libXinerama.so.1 libXcursor.so.1 libXrender.so.1 libXcomposite.so.1
)
# Not allowed, among others: libsodium (linked in statically), fontconfig, GL, JACK, any -dev only library.

if [ $# -eq 0 ]; then
    echo "usage: check-needed.sh PATH..." >&2
    exit 2
fi

is_elf() {
    [ -f "$1" ] && [ ! -L "$1" ] && [ "$(head -c 4 "$1" | od -An -c | tr -d ' ')" = '177ELF' ]
}

checked=0
bad=0
while IFS= read -r -d '' file; do
    is_elf "$file" || continue
    case "$(readelf -h "$file" | sed -n 's/^ *Type: *\([A-Z]*\).*/\1/p')" in
        EXEC | DYN) ;;
        *) continue ;;
    esac
    needed=$(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | LC_ALL=C sort)
    echo "$file: $(echo $needed)"
    checked=$((checked + 1))
    for library in $needed; do
        ok=no
        for a in "${allowed[@]}"; do
            [ "$library" = "$a" ] && ok=yes
        done
        if [ $ok = no ]; then
            echo "  NOT ALLOWED: $library" >&2
            bad=$((bad + 1))
        fi
    done
done < <(find "$@" -type f -print0 | LC_ALL=C sort -z)

if [ $checked -eq 0 ]; then
    echo "check-needed: no binary found in $*" >&2
    exit 1
fi
[ $bad -eq 0 ]
