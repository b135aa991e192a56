#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build and test the plug-in.
# Idempotent: packages already present are skipped, apt-get update runs at most once.
set -euo pipefail

packages=(
    build-essential cmake pkg-config ccache git
    juce-modules-source lv2-dev
    liblilv-dev lilv-utils sordi
    libasound2-dev libcurl4-openssl-dev libfreetype-dev libfontconfig1-dev libgl-dev
    libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev libxcomposite-dev libxtst-dev
    libpng-dev libjpeg-dev libflac-dev libvorbis-dev libogg-dev zlib1g-dev
    libsodium-dev libgtest-dev libbenchmark-dev
    xvfb xauth x11-utils fonts-roboto-unhinted
    openssl python3 iproute2 util-linux
)
# The fuzzers (scripts/fuzz.sh) need clang with its libFuzzer and sanitizer runtimes; other builds do not.
if [ "${ZQ_WITH_FUZZ:-0}" = 1 ]; then
    packages+=(clang-14 libclang-rt-14-dev)
fi

# Rendering the face's pictures (scripts/art.sh) needs Blender, numpy for its Python and pngquant; nothing else does.
if [ "${ZQ_WITH_ART:-0}" = 1 ]; then
    packages+=(blender python3-numpy pngquant)
fi

# Packaging (scripts/package.sh) checks the Debian package with lintian; building and testing do not need it.
if [ "${ZQ_WITH_PACKAGING:-0}" = 1 ]; then
    packages+=(lintian)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    sudo_cmd=""
    [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $sudo_cmd apt-get update -qq
    $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm is only needed to fetch the pinned DM Sans family; a machine with its own node keeps it.
if ! command -v npm >/dev/null 2>&1; then
    echo "setup: installing npm"
    sudo_cmd=""
    [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
    $sudo_cmd apt-get install -y -qq --no-install-recommends nodejs npm
fi

# DM Sans, pinned: the TTFs come out of the npm package into a per-user cache the build reads
# (ZQ_DMSANS_DIR in resources/brand.cmake). Skipped when both files are already there.
dmsans_version="0.4.2"
dmsans_sha256="f682e0150a070a118b8b113ca64974a6ced7e514d9d8af6ee95619804b48b352"
dmsans_dir="${HOME}/.cache/orvane/fonts/dm-sans-${dmsans_version}"
if [ ! -f "${dmsans_dir}/DMSans-Regular.ttf" ] || [ ! -f "${dmsans_dir}/DMSans-Bold.ttf" ]; then
    echo "setup: fetching DM Sans ${dmsans_version}"
    mkdir -p "${dmsans_dir}"
    work="$(mktemp -d)"
    trap 'rm -rf "${work}"' EXIT
    (cd "${work}" && npm pack --silent "@expo-google-fonts/dm-sans@${dmsans_version}" >/dev/null)
    tarball="${work}/expo-google-fonts-dm-sans-${dmsans_version}.tgz"
    echo "${dmsans_sha256}  ${tarball}" | sha256sum -c --quiet -
    tar -xzf "${tarball}" -C "${work}"
    cp "${work}/package/400Regular/DMSans_400Regular.ttf" "${dmsans_dir}/DMSans-Regular.ttf"
    cp "${work}/package/700Bold/DMSans_700Bold.ttf" "${dmsans_dir}/DMSans-Bold.ttf"
    cp "${work}/package/LICENSE_FONT" "${dmsans_dir}/OFL.txt"
fi
