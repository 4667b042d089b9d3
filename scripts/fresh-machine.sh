#!/usr/bin/env bash
# Runs a command on a fresh Debian 12 machine made on demand: a new root
# with nothing but a minimal system and the compilers and tools a
# developer's machine starts with, on this host's kernel and cores. The
# repository's HEAD is cloned into it (not the work tree's changes), and the
# command runs in that clone as the machine's root, with an empty package
# cache and nothing of the project's installed:
#
#   scripts/fresh-machine.sh [COMMAND [ARG...]]     (scripts/test.sh unless given)
#
# The machine is made once (debootstrap) in QUORVEL_FRESH_DIR/base
# (build/fresh unless set) and copied for each run to QUORVEL_FRESH_DIR/root,
# so that every run starts from the same state; the run's output is kept in
# QUORVEL_FRESH_DIR/run.log. It is entered with bubblewrap in a process
# namespace of its own, so nothing it started outlives it. Needs root (or
# sudo) and the Debian mirror (QUORVEL_FRESH_MIRROR, deb.debian.org unless
# set).
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
{ # read whole before it runs: an edit of this file meanwhile changes nothing
suite=bookworm
mirror=${QUORVEL_FRESH_MIRROR:-http://deb.debian.org/debian}
# What a developer's machine has before the project's install: the
# compilers, the build tools, the test and debugging tools, git and Python.
developer=(g++ make cmake git python3 libgtest-dev libgmock-dev libbenchmark-dev
    clang-format clang-tidy cppcheck gdb valgrind sudo procps ca-certificates)
dir=${QUORVEL_FRESH_DIR:-$PWD/build/fresh}
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
[ $# -gt 0 ] || set -- scripts/test.sh

for tool in debootstrap bwrap; do
    if ! command -v "$tool" >/dev/null; then
        "${sudo_cmd[@]}" apt-get install -y -q debootstrap bubblewrap || exit 1
        break
    fi
done

# The machine as its root sees it: a clean environment, the host's devices,
# its own /proc, /run and process numbers.
enter() { # root, command...
    local root=$1
    shift
    "${sudo_cmd[@]}" bwrap --bind "$root" / --dev-bind /dev /dev --proc /proc --bind /sys /sys \
        --tmpfs /run --unshare-pid --die-with-parent --clearenv \
        --setenv PATH /usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        --setenv HOME /root --setenv LANG C.UTF-8 --setenv TERM "${TERM:-dumb}" "$@"
}

base=$dir/base
if [ ! -e "$base/.made" ]; then
    echo "== Making a fresh $suite machine in $base"
    "${sudo_cmd[@]}" rm -rf "$base"
    mkdir -p "$dir"
    "${sudo_cmd[@]}" debootstrap --variant=minbase --include=ca-certificates "$suite" "$base" "$mirror" \
        >"$dir/debootstrap.log" 2>&1 || {
        echo "fresh-machine: debootstrap failed ($dir/debootstrap.log)" >&2
        exit 1
    }
    # The sources of a Debian installation: the release, its updates and
    # its security suite.
    "${sudo_cmd[@]}" rm -f "$base/etc/apt/sources.list"
    printf 'Types: deb\nURIs: %s\nSuites: %s %s-updates\nComponents: main\nSigned-By: %s\n\n' \
        "$mirror" "$suite" "$suite" /usr/share/keyrings/debian-archive-keyring.gpg |
        "${sudo_cmd[@]}" tee "$base/etc/apt/sources.list.d/debian.sources" >/dev/null
    printf 'Types: deb\nURIs: http://deb.debian.org/debian-security\nSuites: %s-security\nComponents: main\nSigned-By: %s\n' \
        "$suite" /usr/share/keyrings/debian-archive-keyring.gpg |
        "${sudo_cmd[@]}" tee -a "$base/etc/apt/sources.list.d/debian.sources" >/dev/null
    "${sudo_cmd[@]}" cp /etc/resolv.conf "$base/etc/resolv.conf"
    "${sudo_cmd[@]}" chmod 1777 "$base/tmp"
    enter "$base" bash -c 'export DEBIAN_FRONTEND=noninteractive &&
        apt-get update -q && apt-get upgrade -y -q && apt-get install -y -q "$@" && apt-get clean' \
        fresh "${developer[@]}" >>"$dir/debootstrap.log" 2>&1 || {
        echo "fresh-machine: the developer's tools could not be installed ($dir/debootstrap.log)" >&2
        exit 1
    }
    "${sudo_cmd[@]}" touch "$base/.made"
fi

root=$dir/root
echo "== A fresh copy of the machine in $root, the project cloned from HEAD"
"${sudo_cmd[@]}" rm -rf "$root"
"${sudo_cmd[@]}" cp -a "$base" "$root"
"${sudo_cmd[@]}" rm -f "$root/.made"
"${sudo_cmd[@]}" git clone -q "$PWD" "$root/root/quorvel" || exit 1
echo "== Running $* there"
enter "$root" bash -c 'cd /root/quorvel && exec "$@"' fresh "$@" 2>&1 | tee "$dir/run.log"
exit "${PIPESTATUS[0]}"
}
