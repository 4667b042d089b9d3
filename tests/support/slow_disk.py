#!/usr/bin/python3
"""A slow disk on demand: a FUSE pass-through of BACKING at MOUNT whose
writes, all of them together, go no faster than a given bandwidth. A big
buffered write is slowed with it (every write passes through here; the
kernel keeps no write-back cache of its own for this mount), so a program
writing a large file and another writing a few bytes beside it share the
disk as they would share a slow one.

    slow_disk.py BACKING MOUNT [--write-mbps 50]

Runs in the foreground until the mount is unmounted (umount MOUNT). Needs
Debian's python3-fusepy, run by the system's Python 3.
"""

import argparse
import errno
import os
import threading
import time

from fusepy import FUSE, FuseOSError, Operations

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


class PassThrough(Operations):
    def __init__(self, backing, bandwidth):
        self.backing = os.path.realpath(backing)
        self.bandwidth = bandwidth

    def _path(self, path):
        return os.path.join(self.backing, path.lstrip("/"))

    def __call__(self, op, *args):
        try:
            return super().__call__(op, *args)
        except OSError as error:
            raise FuseOSError(error.errno or errno.EIO)

    # -- names -----------------------------------------------------------
    def access(self, path, mode):
        if not os.access(self._path(path), mode):
            raise FuseOSError(errno.EACCES)

    def getattr(self, path, fh=None):
        st = os.lstat(self._path(path)) if fh is None else os.fstat(fh)
        return {key: getattr(st, key) for key in ("st_atime", "st_ctime", "st_gid", "st_mode", "st_mtime",
                                                  "st_nlink", "st_size", "st_uid", "st_blocks")}

    def readdir(self, path, fh):
        return [".", ".."] + os.listdir(self._path(path))

    def readlink(self, path):
        return os.readlink(self._path(path))

    def mknod(self, path, mode, dev):
        return os.mknod(self._path(path), mode, dev)

    def mkdir(self, path, mode):
        return os.mkdir(self._path(path), mode)

    def rmdir(self, path):
        return os.rmdir(self._path(path))

    def unlink(self, path):
        return os.unlink(self._path(path))

    def symlink(self, name, target):
        return os.symlink(target, self._path(name))

    def link(self, target, name):
        return os.link(self._path(name), self._path(target))

    def rename(self, old, new):
        return os.rename(self._path(old), self._path(new))

    def chmod(self, path, mode):
        return os.chmod(self._path(path), mode)

    def chown(self, path, uid, gid):
        return os.chown(self._path(path), uid, gid)

    def utimens(self, path, times=None):
        return os.utime(self._path(path), times)

    def statfs(self, path):
        st = os.statvfs(self._path(path))
        return {key: getattr(st, key) for key in ("f_bavail", "f_bfree", "f_blocks", "f_bsize", "f_favail",
                                                  "f_ffree", "f_files", "f_flag", "f_frsize", "f_namemax")}

    # -- data ------------------------------------------------------------
    def open(self, path, flags):
        return os.open(self._path(path), flags)

    def create(self, path, mode, fi=None):
        # The caller's flags do not reach here: opened for both, a file
        # created for reading and writing ("w+") can be read back.
        return os.open(self._path(path), os.O_RDWR | os.O_CREAT | os.O_TRUNC, mode)

    def read(self, path, size, offset, fh):
        return os.pread(fh, size, offset)

    def write(self, path, data, offset, fh):
        self.bandwidth.take(len(data))
        return os.pwrite(fh, data, offset)

    def truncate(self, path, length, fh=None):
        if fh is None:
            os.truncate(self._path(path), length)
        else:
            os.ftruncate(fh, length)

    def flush(self, path, fh):
        return 0

    def fsync(self, path, datasync, fh):
        return os.fdatasync(fh) if datasync else os.fsync(fh)

    def fsyncdir(self, path, datasync, fh):
        folder = os.open(self._path(path), os.O_RDONLY | os.O_DIRECTORY)
        try:
            os.fsync(folder)
        finally:
            os.close(folder)

    def release(self, path, fh):
        return os.close(fh)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("backing")
    parser.add_argument("mount")
    parser.add_argument("--write-mbps", type=float, default=50.0)
    args = parser.parse_args()
    bandwidth = Bandwidth(args.write_mbps * MEGABYTE)
    FUSE(PassThrough(args.backing, bandwidth), args.mount, foreground=True, nothreads=False,
         big_writes=True, max_write=1 << 20, allow_other=True, default_permissions=True)


if __name__ == "__main__":
    main()
