#!/usr/bin/env bash
# Installs what building and testing Quorvel needs on Debian 12 / Ubuntu,
# skipping what is already present.
#
#   install-deps.sh [build|run|all]
#
# `build` installs what building needs (compilers, libraries), `run` what the
# tests run (Wine, a virtual display, the browser, the spreadsheet), `all`
# (the default) both; the test command builds while `run` installs.
#
# 32-bit Wine (wine32:i386) is installed only where 32-bit code can run: on
# the host itself, or under qemu-i386 (scripts/i386-emulation). On a host
# that runs no 32-bit code, qemu-user comes from the release's backports
# suite on Debian (its own qemu is too old for Wine), unless
# QUORVEL_FORCE_WIN64 or QUORVEL_NO_EMULATION asks for the 64-bit path.
set -euo pipefail
scripts=$(cd "$(dirname "$0")" && pwd)
part=${1:-all}
case "$part" in
build | run | all) ;;
*)
    echo "usage: install-deps.sh [build|run|all]" >&2
    exit 2
    ;;
esac

build_packages=(
    cmake make g++ googletest libgtest-dev clang-format clang libclang-rt-14-dev
    g++-mingw-w64-i686 binutils-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
    zlib1g-dev libz-mingw-w64-dev python3 pkg-config libmicrohttpd-dev nettle-dev
    libgnutls28-dev libyaml-dev libcrypt-dev libsqlite3-dev
    # What builds SQLite for the Windows programs from Debian's source.
    dpkg-dev tcl
)
# What the tests run is installed without what it merely recommends: for
# Wine alone that is printing, media, GL, Vulkan, scanners and cameras, most
# of its packages in each word size, none of which a test uses.
run_packages=(
    valgrind strace wine wine64 fonts-wine fonts-ipafont-gothic
    xvfb xdotool x11-utils imagemagick chromium lintian systemd wrk ripgrep
    python3-fusepy fuse3 iproute2 curl openssl apache2-utils libnss3-tools
)
# Of Wine's recommendations, what a window's look depends on: the X
# extensions its display driver uses (rendering, screens, cursors, input)
# and the fonts it puts in place of the usual Windows ones.
wine_display=(libxrender1 libxrandr2 libxcursor1 libxi6 libxinerama1 libxcomposite1 libxfixes3 libxxf86vm1)
wine_fonts=(fonts-liberation)
# The spreadsheet program that reads the report's workbook back (what it
# recommends: fonts fetched from elsewhere, Python bindings), and what turns
# the page it prints into a picture to look at.
spreadsheet=(libreoffice-calc-nogui poppler-utils)
# The monitoring the served board is scraped by in the tests.
monitoring=(prometheus prometheus-alertmanager)

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
updated=""

is_installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

install_missing() { # [--no-install-recommends] package...
    local missing=() package options=()
    if [ "${1:-}" = --no-install-recommends ]; then
        options=("$1")
        shift
    fi
    for package in "$@"; do
        is_installed "$package" || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
        "${sudo_cmd[@]}" dpkg --add-architecture i386
        updated=""
    fi
    if [ -z "$updated" ]; then
        "${sudo_cmd[@]}" apt-get update -q
        updated=1
    fi
    "${sudo_cmd[@]}" apt-get install -y -q "${options[@]}" "${missing[@]}"
}

# The URIs of the machine's own Debian source for its release, read from the
# apt sources (deb822 or one-line format).
debian_uris() { # codename
    local codename=$1 file
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] || continue
        awk -v suite="$codename" '
            function flush() { if (uris != "" && ok && deb) print uris; uris = ""; ok = 0; deb = 0 }
            /^[[:space:]]*$/ { flush(); next }
            /^URIs:/ { uris = $0; sub(/^URIs:[[:space:]]*/, "", uris) }
            /^Types:/ && / deb( |$)/ { deb = 1 }
            /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == suite) ok = 1 }
            END { flush() }' "$file"
    done
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$file" ] || continue
        awk -v suite="$codename" '$1 == "deb" {
            i = 2; if ($2 ~ /^\[/) while ($i !~ /\]$/) i++; if ($2 ~ /^\[/) i++
            if ($(i + 1) == suite) print $i }' "$file"
    done
}

# Adds the backports suite of the machine's own Debian source as a sources
# entry of its own; the other sources stay as they are. False when the suite
# cannot be reached.
add_backports() { # codename
    local codename=$1 entry=/etc/apt/sources.list.d/quorvel-backports.sources uris
    local keyring=/usr/share/keyrings/debian-archive-keyring.gpg
    uris=$(debian_uris "$codename" | tr '\n' ' ' | awk '{$1 = $1; print}')
    if [ -z "$uris" ]; then
        echo "install-deps: no Debian source for $codename found in the apt sources" >&2
        return 1
    fi
    if [ ! -f "$entry" ]; then
        {
            printf 'Types: deb\nURIs: %s\nSuites: %s-backports\nComponents: main\n' "$uris" "$codename"
            [ -f "$keyring" ] && printf 'Signed-By: %s\n' "$keyring"
        } | "${sudo_cmd[@]}" tee "$entry" >/dev/null
    fi
    # Only this entry is fetched, and no other source's lists are dropped.
    if ! "${sudo_cmd[@]}" apt-get update -q --error-on=any -o Dir::Etc::sourcelist="$entry" \
        -o Dir::Etc::sourceparts=- -o APT::Get::List-Cleanup=0; then
        echo "install-deps: the $codename-backports suite at $uris cannot be reached" >&2
        "${sudo_cmd[@]}" rm -f "$entry"
        return 1
    fi
}

# qemu-user that runs Wine: from backports on Debian, from the release
# elsewhere. False, with a message, when it cannot be installed.
install_qemu() {
    local id codename
    id=$(. /etc/os-release && echo "${ID:-}")
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    if [ "$id" = debian ] && [ -n "$codename" ]; then
        add_backports "$codename" || return 1
        # Not its binfmt registration, which it recommends: that would run
        # every i386 program on the host under qemu, not only in here.
        "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends -t "$codename-backports" qemu-user
    else
        install_missing --no-install-recommends qemu-user
    fi
}

if [ "$part" != run ]; then
    install_missing "${build_packages[@]}"
    "$scripts/mingw-sqlite.sh"
fi
[ "$part" != build ] || exit 0
install_missing --no-install-recommends "${run_packages[@]}" "${wine_display[@]}" "${wine_fonts[@]}" \
    "${spreadsheet[@]}" "${monitoring[@]}"

if "$scripts/host-runs-32bit"; then
    install_missing --no-install-recommends wine32:i386 "${wine_display[@]/%/:i386}"
elif [ -n "${QUORVEL_FORCE_WIN64:-}${QUORVEL_NO_EMULATION:-}" ]; then
    echo "install-deps: no 32-bit Wine: the 64-bit path is asked for"
else
    if ! "$scripts/i386-emulation" "$scripts/host-runs-32bit" 2>/dev/null; then
        # qemu serves only where a private binfmt_misc can register it.
        if ! unshare --user --map-root-user --mount \
            mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc 2>/dev/null; then
            echo "install-deps: no private binfmt_misc here (kernel 6.7 or newer needed); the 64-bit path will be taken" >&2
        elif ! install_qemu; then
            echo "install-deps: qemu-user could not be installed; the 64-bit path will be taken" >&2
        fi
    fi
    if "$scripts/i386-emulation" "$scripts/host-runs-32bit" 2>/dev/null; then
        install_missing --no-install-recommends wine32:i386 "${wine_display[@]/%/:i386}"
    else
        echo "install-deps: 32-bit code does not run under emulation here; the 64-bit path will be taken" >&2
    fi
fi
