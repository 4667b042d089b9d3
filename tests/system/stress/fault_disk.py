#!/usr/bin/python3
"""A disk whose calls fail on demand: a FUSE pass-through of BACKING at
MOUNT (tests/support/fuse_passthrough.py's) that fails one chosen call on
the log's files with an error, before the call does anything or after it
did all of it, as a share answers whose server did the work and whose
answer was lost.

    fault_disk.py BACKING MOUNT CONTROL

CONTROL is a JSON file, read again whenever it changes:
  {"trace": PATH}      writes the kind of every call on the log's files to
                       PATH, a line each, in order
  {"fail": KIND, "nth": N, "when": "before"|"after", "errno": NAME}
                       the N-th call of KIND from then on fails with errno
                       NAME (EIO, ENOSPC, EACCES), before or after its effect
Kinds: open, create, read, write, truncate, fsync, rename, unlink, fsyncdir.
Only calls on names that start with "log.txt" count, and the folder's own
flushes: the program's other files (its executable) are left alone.
Debian's python3-fusepy, run by the system's Python 3.
"""

import errno
import os
import sys
import threading

from fuse_passthrough import ControlFile, PassThrough
from fusepy import FUSE, FuseOSError

KINDS = {"open": "open", "create": "create", "read": "read", "write": "write", "truncate": "truncate",
         "fsync": "fsync", "rename": "rename", "unlink": "unlink", "fsyncdir": "fsyncdir"}


class FaultDisk(PassThrough):
    def __init__(self, backing, control):
        super().__init__(backing)
        self.control = ControlFile(control, {})
        self.plan = {}
        self.counts = {}
        self.lock = threading.Lock()

    def _read_plan(self):
        self.plan, changed = self.control.read()
        if changed:
            self.counts = {}  # a new plan counts its calls from now on

    def _counted(self, op, args):
        if op not in KINDS:
            return False
        if op == "fsyncdir":
            return True
        names = [args[0]] + ([args[1]] if op == "rename" else [])
        return any(os.path.basename(name).startswith("log.txt") for name in names)

    def __call__(self, op, *args):
        fail_after = None
        if self._counted(op, args):
            with self.lock:
                self._read_plan()
                kind = KINDS[op]
                self.counts[kind] = self.counts.get(kind, 0) + 1
                if "trace" in self.plan:
                    with open(self.plan["trace"], "a") as trace:
                        trace.write(kind + "\n")
                if self.plan.get("fail") == kind and self.plan.get("nth") == self.counts[kind]:
                    code = getattr(errno, self.plan.get("errno", "EIO"))
                    if self.plan.get("when") != "after":
                        raise FuseOSError(code)
                    fail_after = code
        result = super().__call__(op, *args)
        if fail_after is not None:
            if op in ("open", "create"):
                os.close(result)  # done, and the handle lost with the answer
            raise FuseOSError(fail_after)
        return result


def main():
    backing, mount, control = sys.argv[1:4]
    FUSE(FaultDisk(backing, control), mount, foreground=True, nothreads=False, big_writes=True,
         attr_timeout=0, entry_timeout=0, negative_timeout=0, allow_other=True, default_permissions=True)


if __name__ == "__main__":
    main()
