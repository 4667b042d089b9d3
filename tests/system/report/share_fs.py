"""A floor as the collector sees it over the stations' network shares: a
read-only FUSE pass-through of a folder, in which each station's folder can
be made to hang, crawl, fail or vanish, as a share does when its station is
switched off or its cable pulled.

    /usr/bin/python3 share_fs.py BACKING MOUNT CONTROL

CONTROL is a JSON file {"station folder": "mode"}, read again whenever it
changes. Modes, for every call on the folder or below it (open, stat,
read, listing):
  hang  blocks until the mode changes, whatever its caller is told, as on
        a share whose server is gone: the kernel waits for a FUSE call that
        has reached the file system whatever the signal, so not even a
        killed caller's thread ends before the call does
  slow  takes 3 s, unless the caller is killed (EINTR, as over CIFS or NFS)
  fail  fails with EIO
  gone  fails with ENOTCONN, and the floor lists the folder no more
Debian's python3-fusepy, run by the system's Python 3. Every call runs on a
thread of its own, so a hung folder holds up no other."""

import errno
import json
import os
import sys
import threading
import time

from fusepy import FUSE, FuseOSError, Operations, _libfuse

SLOW_SECONDS = 3.0
POLL_SECONDS = 0.05


def wait(seconds):
    """Sleeps on the call's thread, unless the call is interrupted."""
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        if _libfuse.fuse_interrupted():
            raise FuseOSError(errno.EINTR)
        time.sleep(min(POLL_SECONDS, max(0.0, until - time.monotonic())))


class ShareFs(Operations):
    def __init__(self, backing, control):
        self.backing = os.path.realpath(backing)
        self.control = control
        self.modes = {}
        self.control_mtime = None
        self.lock = threading.Lock()

    def _modes(self):
        with self.lock:
            try:
                mtime = os.stat(self.control).st_mtime_ns
            except FileNotFoundError:
                return {}
            if mtime != self.control_mtime:
                try:
                    with open(self.control) as f:
                        self.modes = json.load(f)
                    self.control_mtime = mtime
                except (OSError, ValueError):
                    pass  # half written: the next call reads it again
            return self.modes

    def _mode(self, path):
        first = path.strip("/").split("/", 1)[0]
        return self._modes().get(first, "ok") if first else "ok"

    def _as_share(self, path):
        """Behaves as the share holding `path` does now."""
        mode = self._mode(path)
        if mode == "hang":
            while self._mode(path) == "hang":
                time.sleep(POLL_SECONDS)
        elif mode == "slow":
            wait(SLOW_SECONDS)
        elif mode == "fail":
            raise FuseOSError(errno.EIO)
        elif mode == "gone":
            raise FuseOSError(errno.ENOTCONN)

    def _real(self, path):
        return os.path.join(self.backing, path.lstrip("/"))

    def _os(self, call, *args):
        try:
            return call(*args)
        except OSError as e:
            raise FuseOSError(e.errno or errno.EIO)

    def getattr(self, path, fh=None):
        self._as_share(path)
        st = self._os(os.lstat, self._real(path))
        keys = ("st_mode", "st_nlink", "st_uid", "st_gid", "st_size", "st_atime", "st_mtime", "st_ctime")
        attrs = {key: getattr(st, key) for key in keys}
        for key in ("st_atime", "st_mtime", "st_ctime"):
            attrs[key] = getattr(st, key + "_ns") / 1e9
        return attrs

    def readdir(self, path, fh):
        self._as_share(path)
        names = self._os(os.listdir, self._real(path))
        if path == "/":
            modes = self._modes()
            names = [name for name in names if modes.get(name) != "gone"]
        return [".", ".."] + names

    def open(self, path, flags):
        self._as_share(path)
        if flags & (os.O_WRONLY | os.O_RDWR | os.O_APPEND | os.O_TRUNC):
            raise FuseOSError(errno.EROFS)
        return self._os(os.open, self._real(path), os.O_RDONLY)

    def read(self, path, size, offset, fh):
        self._as_share(path)
        return self._os(os.pread, fh, size, offset)

    def release(self, path, fh):
        os.close(fh)
        return 0

    def readlink(self, path):
        self._as_share(path)
        return self._os(os.readlink, self._real(path))

    def statfs(self, path):
        st = os.statvfs(self.backing)
        return {key: getattr(st, key) for key in (
            "f_bavail", "f_bfree", "f_blocks", "f_bsize", "f_favail", "f_ffree", "f_files", "f_flag",
            "f_frsize", "f_namemax")}


def main():
    backing, mount, control = sys.argv[1:4]
    # No attribute or entry cache and no page cache: a line written into
    # the backing folder is seen by the next call, as over a share mounted
    # with a short actimeo.
    FUSE(ShareFs(backing, control), mount, foreground=True, nothreads=False, ro=True,
         attr_timeout=0, entry_timeout=0, negative_timeout=0, direct_io=True, allow_other=True)


if __name__ == "__main__":
    main()
