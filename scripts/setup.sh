#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build and test the plug-in.
# Idempotent: packages already present are skipped, apt-get update runs at most once.
set -euo pipefail

packages=(
    build-essential cmake pkg-config ccache git
    juce-modules-source lv2-dev
    libasound2-dev libcurl4-openssl-dev libfreetype-dev libfontconfig1-dev libgl-dev
    libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev libxcomposite-dev
    libpng-dev libjpeg-dev libflac-dev libvorbis-dev libogg-dev zlib1g-dev
    libsodium-dev libgtest-dev libbenchmark-dev
    xvfb xauth fonts-roboto-unhinted
    openssl python3
)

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
