#!/usr/bin/env bash
# Runs a command on a slowed machine: a disk whose writes go no faster than
# QUORVEL_SLOW_DISK_MBPS (50 MB/s unless set), and the CPU time of
# QUORVEL_SLOW_CORES cores (1 unless set) for the command and everything it
# starts. QUORVEL_SLOW_DIR (build/slow unless set) holds the disk's mount
# and its backing folder, so two slowed runs can go side by side.
#
#   scripts/slow-machine.sh COMMAND [ARG...]
#
# The slow disk is a FUSE pass-through (tests/support/slow_disk.py) mounted at
# build/slow/disk; the command finds its path in QUORVEL_SLOW_DISK, and the
# test command puts the station folders of its end-to-end suites there. The
# CPU is limited by a cgroup's CPU quota (cgroup v1's cpu.cfs_quota_us or
# v2's cpu.max). A cgroup's I/O throttle would not do for the disk: it holds
# only what a process flushes itself, not the kernel's write-back of a big
# buffered write. Needs root (or sudo) for the mount and the cgroup.
#
#   scripts/slow-machine.sh scripts/test.sh          # the whole test command
#   scripts/slow-machine.sh bash -c 'PYTHONPATH=tests/support tests/system/e2e/run_e2e.py --build build/win32 \
#       --prefix build/wineprefix --out "$QUORVEL_SLOW_DISK/e2e" --repeat 3'
set -uo pipefail
cd "$(dirname "$0")/.."
{ # read whole before it runs: an edit of this file meanwhile changes nothing
[ $# -gt 0 ] || { echo "usage: slow-machine.sh COMMAND [ARG...]" >&2; exit 2; }
mbps=${QUORVEL_SLOW_DISK_MBPS:-50}
cores=${QUORVEL_SLOW_CORES:-1}
period_us=100000
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

base=${QUORVEL_SLOW_DIR:-$PWD/build/slow}
base=$(mkdir -p "$base" && cd "$base" && pwd)
backing=$base/backing
mount=$base/disk
mkdir -p "$backing" "$mount"
if mountpoint -q "$mount"; then
    "${sudo_cmd[@]}" umount "$mount" || { echo "slow-machine: $mount is busy" >&2; exit 1; }
fi
"${sudo_cmd[@]}" /usr/bin/python3 tests/support/slow_disk.py "$backing" "$mount" --write-mbps "$mbps" \
    >"$base/disk.log" 2>&1 &
disk_pid=$!
for _ in $(seq 100); do
    mountpoint -q "$mount" && break
    kill -0 "$disk_pid" 2>/dev/null || break
    sleep 0.1
done
if ! mountpoint -q "$mount"; then
    echo "slow-machine: the slow disk did not mount (is python3-fusepy installed?)" >&2
    cat "$base/disk.log" >&2
    exit 1
fi

# The cgroup of the command: v2 where its cpu controller is on, else v1.
group=""
if [ -w /sys/fs/cgroup/cgroup.subtree_control ] && grep -qw cpu /sys/fs/cgroup/cgroup.controllers 2>/dev/null; then
    group=/sys/fs/cgroup/quorvel-slow-$$
    "${sudo_cmd[@]}" mkdir "$group" &&
        echo "$((cores * period_us)) $period_us" | "${sudo_cmd[@]}" tee "$group/cpu.max" >/dev/null
elif [ -d /sys/fs/cgroup/cpu ]; then
    group=/sys/fs/cgroup/cpu/quorvel-slow-$$
    "${sudo_cmd[@]}" mkdir "$group" &&
        echo "$period_us" | "${sudo_cmd[@]}" tee "$group/cpu.cfs_period_us" >/dev/null &&
        echo "$((cores * period_us))" | "${sudo_cmd[@]}" tee "$group/cpu.cfs_quota_us" >/dev/null
fi
if [ -z "$group" ] || [ ! -d "$group" ]; then
    echo "slow-machine: no cgroup with a CPU quota can be made here" >&2
    "${sudo_cmd[@]}" umount "$mount"
    wait "$disk_pid"
    exit 1
fi
tasks=$group/$([ -f "$group/cgroup.procs" ] && echo cgroup.procs || echo tasks)
# The barcode reader is a device of its own, not a program of the slowed
# machine: the tests' typing tool leaves the group through this file.
export QUORVEL_UNSLOWED_TASKS=$(dirname "$group")/$(basename "$tasks")

echo "slow-machine: disk writes at most $mbps MB/s at $mount, $cores core(s) of CPU time"
(
    self=$BASHPID
    echo "$self" | "${sudo_cmd[@]}" tee "$tasks" >/dev/null || exit 1
    export QUORVEL_SLOW_DISK=$mount
    exec "$@"
)
code=$?

# Whatever the command left in the group ends with it.
for pid in $(cat "$tasks" 2>/dev/null); do
    "${sudo_cmd[@]}" kill -9 "$pid" 2>/dev/null
done
for _ in $(seq 50); do
    [ -z "$(cat "$tasks" 2>/dev/null)" ] && break
    sleep 0.1
done
"${sudo_cmd[@]}" rmdir "$group"
"${sudo_cmd[@]}" umount "$mount" || "${sudo_cmd[@]}" umount -l "$mount"
wait "$disk_pid"
exit "$code"
}
