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
The pass-through is tests/support/fuse_passthrough.py's; every call runs on
a thread of its own, so a hung folder holds up no other."""

import errno
import os
import sys
import time

from fuse_passthrough import ControlFile, PassThrough
from fusepy import FUSE, FuseOSError, _libfuse

SLOW_SECONDS = 3.0
POLL_SECONDS = 0.05
# The calls a share answers for a reader; the others are as on the disk.
SHARE_CALLS = ("getattr", "readdir", "open", "read", "readlink")


def wait(seconds):
    """Sleeps on the call's thread, unless the call is interrupted."""
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        if _libfuse.fuse_interrupted():
            raise FuseOSError(errno.EINTR)
        time.sleep(min(POLL_SECONDS, max(0.0, until - time.monotonic())))


class ShareFs(PassThrough):
    def __init__(self, backing, control):
        super().__init__(backing)
        self.control = ControlFile(control, {})

    def _modes(self):
        return self.control.read()[0]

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

    def __call__(self, op, *args):
        if op in SHARE_CALLS:
            self._as_share(args[0])
        return super().__call__(op, *args)

    def readdir(self, path, fh):
        names = super().readdir(path, fh)
        if path == "/":
            modes = self._modes()
            names = [name for name in names if modes.get(name) != "gone"]
        return names

    def open(self, path, flags):
        if flags & (os.O_WRONLY | os.O_RDWR | os.O_APPEND | os.O_TRUNC):
            raise FuseOSError(errno.EROFS)
        return super().open(path, os.O_RDONLY)


def main():
    backing, mount, control = sys.argv[1:4]
    # No attribute or entry cache and no page cache: a line written into
    # the backing folder is seen by the next call, as over a share mounted
    # with a short actimeo.
    FUSE(ShareFs(backing, control), mount, foreground=True, nothreads=False, ro=True,
         attr_timeout=0, entry_timeout=0, negative_timeout=0, direct_io=True, allow_other=True)


if __name__ == "__main__":
    main()
