#!/usr/bin/python3
"""A slow disk on demand: a FUSE pass-through of BACKING at MOUNT whose
writes, all of them together, go no faster than a given bandwidth. A big
buffered write is slowed with it (every write passes through here; the
kernel keeps no write-back cache of its own for this mount), so a program
writing a large file and another writing a few bytes beside it share the
disk as they would share a slow one.

    slow_disk.py BACKING MOUNT [--write-mbps 50]

Runs in the foreground until the mount is unmounted (umount MOUNT). The
pass-through is fuse_passthrough.py's.
"""

import argparse
import threading
import time

from fuse_passthrough import PassThrough
from fusepy import FUSE

MEGABYTE = 1_000_000  # as disks are rated
# Bursts are paid back within this time: a writer may be ahead of the
# bandwidth by at most this much, as a disk's own cache would allow.
BURST_SECONDS = 0.05


class Bandwidth:
    """A token bucket shared by every write of the mount."""

    def __init__(self, bytes_per_second):
        self.rate = bytes_per_second
        self.lock = threading.Lock()
        self.free_at = time.monotonic()

    def take(self, size):
        with self.lock:
            now = time.monotonic()
            start = max(self.free_at, now - BURST_SECONDS)
            self.free_at = start + size / self.rate
            wait = self.free_at - now - BURST_SECONDS
        if wait > 0:
            time.sleep(wait)


class SlowDisk(PassThrough):
    """Every write takes its share of the bandwidth first."""

    def __init__(self, backing, bandwidth):
        super().__init__(backing)
        self.bandwidth = bandwidth

    def write(self, path, data, offset, fh):
        self.bandwidth.take(len(data))
        return super().write(path, data, offset, fh)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("backing")
    parser.add_argument("mount")
    parser.add_argument("--write-mbps", type=float, default=50.0)
    args = parser.parse_args()
    bandwidth = Bandwidth(args.write_mbps * MEGABYTE)
    FUSE(SlowDisk(args.backing, bandwidth), args.mount, foreground=True, nothreads=False,
         big_writes=True, max_write=1 << 20, allow_other=True, default_permissions=True)


if __name__ == "__main__":
    main()
