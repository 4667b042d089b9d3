"""The FUSE pass-through that the checks' file systems stand on: every call
on MOUNT is the same call on BACKING, and an error it meets comes back as
its errno. A slow disk (slow_disk.py), a failing one
(tests/system/stress/fault_disk.py) and a floor of shares that hang
(tests/system/report/share_fs.py) each change a few of its calls. Debian's
python3-fusepy, run by the system's Python 3; every call runs on a thread of
its own, so one that waits holds up no other."""

import errno
import json
import os
import threading

from fusepy import FuseOSError, Operations


class ControlFile:
    """A JSON file that tells a file system what to do, read again whenever
    it changes; a half-written one is read again at the next look."""

    def __init__(self, path, empty):
        self.path = path
        self.value = empty
        self.mtime = None
        self.lock = threading.Lock()

    def read(self):
        """The file's value, and whether it changed since the last look."""
        with self.lock:
            try:
                mtime = os.stat(self.path).st_mtime_ns
            except FileNotFoundError:
                return self.value, False
            if mtime == self.mtime:
                return self.value, False
            try:
                with open(self.path) as f:
                    self.value = json.load(f)
            except (OSError, ValueError):
                return self.value, False
            self.mtime = mtime
            return self.value, True


class PassThrough(Operations):
    def __init__(self, backing):
        self.backing = os.path.realpath(backing)

    def _path(self, path):
        return os.path.join(self.backing, path.lstrip("/"))

    def __call__(self, op, *args):
        try:
            return super().__call__(op, *args)
        except FuseOSError:
            raise
        except OSError as error:
            raise FuseOSError(error.errno or errno.EIO)

    # -- names -----------------------------------------------------------
    def access(self, path, mode):
        if not os.access(self._path(path), mode):
            raise FuseOSError(errno.EACCES)

    def getattr(self, path, fh=None):
        st = os.lstat(self._path(path)) if fh is None else os.fstat(fh)
        attrs = {key: getattr(st, key) for key in ("st_gid", "st_mode", "st_nlink", "st_size", "st_uid",
                                                   "st_blocks")}
        for key in ("st_atime", "st_mtime", "st_ctime"):  # to the nanosecond, as a disk keeps them
            attrs[key] = getattr(st, key + "_ns") / 1e9
        return attrs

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
