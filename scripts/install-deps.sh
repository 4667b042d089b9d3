#!/usr/bin/env bash
# Installs what building and testing Quorvel needs on Debian 12 / Ubuntu,
# skipping what is already present.
set -euo pipefail

packages=(
    cmake make g++ googletest clang-format clang libclang-rt-14-dev valgrind
    g++-mingw-w64-i686 binutils-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
    wine wine64 fonts-wine fonts-ipafont-gothic
    xvfb xdotool x11-utils imagemagick python3
)
# The 32-bit loader only where 32-bit code can run at all; elsewhere the
# 64-bit build is tested under wine64 instead.
if "$(dirname "$0")/host-runs-32bit"; then
    packages+=(wine32:i386)
fi

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
        missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo_cmd[@]}" dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q "${missing[@]}"
