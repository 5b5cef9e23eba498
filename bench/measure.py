"""Runs a whole process and reports its wall time and CPU time."""

import os
import subprocess
import tempfile
import threading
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


def status_kib(pid, field):
    """A memory figure of a running process from /proc/PID/status."""
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def rss_kib(pid):
    """Resident memory of a running process."""
    return status_kib(pid, "VmRSS")


def peak_rss_kib(command, stdin_text, lines):
    """The most resident memory of a process once it has printed `lines`
    lines for `stdin_text`, read before its input ends so that it is still
    there to ask. (wait4's figure would not do: a child started by vfork
    begins in this process's memory, and Linux keeps that peak across the
    exec.)"""
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    def write():
        process.stdin.write(stdin_text.encode())
        process.stdin.flush()

    writer = threading.Thread(target=write)
    writer.start()
    for _ in range(lines):
        if not process.stdout.readline():
            break
    peak = status_kib(process.pid, "VmHWM")
    writer.join()
    process.stdin.close()
    process.stdout.read()
    process.wait()
    return peak


def median(values):
    ordered = sorted(values)
    middle = len(ordered) // 2
    if len(ordered) % 2:
        return ordered[middle]
    return (ordered[middle - 1] + ordered[middle]) / 2
