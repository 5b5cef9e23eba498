"""Runs a whole process and reports its wall time and CPU time."""

import os
import subprocess
import tempfile
import time
from dataclasses import dataclass


@dataclass
class Run:
    wall: float    # seconds from start to exit
    cpu: float     # user + system seconds of the process
    returncode: int
    stdout: str
    max_rss_kib: int = 0


def run(command, stdin_text=""):
    with tempfile.TemporaryFile("w+") as stdin, tempfile.TemporaryFile("w+") as stdout:
        stdin.write(stdin_text)
        stdin.seek(0)
        start = time.perf_counter()
        process = subprocess.Popen(command, stdin=stdin, stdout=stdout)
        # wait4 rather than wait: it hands back the child's resource usage.
        _, status, usage = os.wait4(process.pid, 0)
        wall = time.perf_counter() - start
        process.returncode = os.waitstatus_to_exitcode(status)
        stdout.seek(0)
        return Run(wall, usage.ru_utime + usage.ru_stime, process.returncode, stdout.read(), usage.ru_maxrss)


def rss_kib(pid):
    """Resident memory of a running process."""
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def median(values):
    ordered = sorted(values)
    middle = len(ordered) // 2
    if len(ordered) % 2:
        return ordered[middle]
    return (ordered[middle - 1] + ordered[middle]) / 2
