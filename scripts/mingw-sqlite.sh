#!/usr/bin/env bash
# Builds SQLite for the Windows programs, which Debian ships for Linux only:
# from Debian's own sqlite3 source package, at the version of the machine's
# libsqlite3-dev, so that both programs keep their history with the same
# SQLite. Installs a static libsqlite3.a and sqlite3.h for each mingw-w64
# target under /usr/local/TRIPLE, where the toolchain files look; skipped
# where that version is built already.
#
# The source comes through apt-get source with a private apt configuration:
# a deb-src entry made from each deb entry of the machine's own sources, its
# lists and downloads in a scratch folder. The machine's sources and lists
# stay as they are.
set -euo pipefail
triples=(i686-w64-mingw32 x86_64-w64-mingw32)
# What the store uses (FTS5's trigram index of codes) and what a program that
# loads nothing else has no use for (extensions loaded at run time). Raised
# when these change, so that a machine builds again.
recipe=1
cflags=(-O2 -DSQLITE_THREADSAFE=1 -DSQLITE_ENABLE_FTS5 -DSQLITE_OMIT_LOAD_EXTENSION)

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

version=$(dpkg-query -W -f='${source:Version}' libsqlite3-dev)
stamp="$version recipe $recipe"
stamp_file() { echo "/usr/local/$1/share/quorvel/sqlite3.built"; }
built=1
for triple in "${triples[@]}"; do
    [ "$(cat "$(stamp_file "$triple")" 2>/dev/null)" = "$stamp" ] || built=""
done
[ -z "$built" ] || exit 0

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# apt downloads as its own unprivileged user where it runs as root.
chmod 755 "$scratch"
mkdir -p "$scratch/lists/partial" "$scratch/cache/archives/partial" "$scratch/parts" "$scratch/source"
if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then
    chown _apt "$scratch/source"
fi

# The machine's deb entries as deb-src ones: deb822 stanzas whose types hold
# deb, and one-line entries.
for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
        /(^|\n)Types:[^\n]*[[:space:]]deb([[:space:]]|$)/ { sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$file"
done >"$scratch/parts/machine.sources"
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$file"
done >"$scratch/machine.list"
apt_options=(-q -o Dir::Etc::sourcelist="$scratch/machine.list" -o Dir::Etc::sourceparts="$scratch/parts"
    -o Dir::State::Lists="$scratch/lists" -o Dir::Cache="$scratch/cache")

echo "mingw-sqlite: Debian's sqlite3 $version, built for ${triples[*]}"
apt-get "${apt_options[@]}" update >/dev/null
(cd "$scratch/source" && apt-get "${apt_options[@]}" source "sqlite3=$version" >/dev/null)
tree=$(find "$scratch/source" -mindepth 1 -maxdepth 1 -type d -name 'sqlite3-*' | head -n 1)
[ -n "$tree" ] || {
    echo "mingw-sqlite: apt-get source gave no sqlite3 tree" >&2
    exit 1
}

# The one-file form (sqlite3.c) is made from the tree by its own tools,
# built for this machine; it is then compiled once per target.
mkdir "$scratch/amalgamation"
(cd "$scratch/amalgamation" && "$tree/configure" --disable-tcl >/dev/null && make sqlite3.c >/dev/null)
pids=()
for triple in "${triples[@]}"; do
    "$triple-gcc-posix" "${cflags[@]}" -c "$scratch/amalgamation/sqlite3.c" -o "$scratch/$triple.o" &
    pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done
for triple in "${triples[@]}"; do
    "$triple-ar" rcs "$scratch/libsqlite3-$triple.a" "$scratch/$triple.o"
    "${sudo_cmd[@]}" install -D -m 644 "$scratch/libsqlite3-$triple.a" "/usr/local/$triple/lib/libsqlite3.a"
    "${sudo_cmd[@]}" install -D -m 644 "$scratch/amalgamation/sqlite3.h" "/usr/local/$triple/include/sqlite3.h"
    echo "$stamp" | "${sudo_cmd[@]}" install -D -m 644 /dev/stdin "$(stamp_file "$triple")"
done
