"""A DLL planted beside the exe is never loaded."""

import os
import shutil
import subprocess

from case_common import CODE, scan_and_wait
from quorvel_session import INSPECT_STARTS, expect, expect_equal

def case_planted_dll_is_never_loaded(s):
    """A winmm.dll dropped beside the exe is never loaded into it: the sound
    comes from the system folder alone. WINEDLLOVERRIDES=winmm=n,b gives Wine
    Windows' search order for that DLL, the exe's own folder first."""
    shutil.copy(os.path.join(s.build, "tests", "e2e", "winmm.dll"), s.folder)
    s.env["WINEDLLOVERRIDES"] = "mscoree,mshtml=;winmm=n,b"
    marker = s.path("planted-dll-loaded")
    # Control: a program in that folder that loads winmm by name gets the planted one.
    shutil.copy(os.path.join(s.tools, "inspector.exe"), s.folder)
    subprocess.run(s.wine + [s.path("inspector.exe"), "load-library", "winmm.dll"], env=s.env, cwd=s.folder,
                   capture_output=True, timeout=s.bound(INSPECT_STARTS))
    expect(os.path.exists(marker), "the planted DLL is loadable from the exe's folder (control)", "marker", "none")
    os.remove(marker)
    s.env["WINEDEBUG"] = "+winmm"  # each sound request is traced
    with open(os.path.join(s.folder, "..", "winmm-trace.txt"), "w+") as trace:
        s.start(stderr=trace)
        scan_and_wait(s, CODE, ("", CODE, "1", "0"))
        expect_equal("exit code", 0, s.exit())
        trace.seek(0)
        requests = [line for line in trace if "PlaySound" in line]
    expect(not os.path.exists(marker), "the planted winmm.dll is never loaded into Quorvel.exe", "no marker",
           "planted-dll-loaded exists")
    expect(requests, "the verdict's sound is still requested, from the system's winmm", "a PlaySound call",
           "none traced")
