#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the fonts need, only those that are missing.
# Usage: scripts/deps.sh [extra package ...]
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    qtbase5-dev
    libcurl4-openssl-dev libsodium-dev libssl-dev libcpp-httplib-dev nlohmann-json3-dev
    fonts-liberation2 fonts-wqy-microhei
    xvfb xdotool libx11-dev
    "$@"
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
