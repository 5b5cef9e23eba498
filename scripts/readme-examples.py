#!/usr/bin/python3
"""Runs the README's examples against the simulated reader and compares what
each command prints with what the README shows under it.

Usage: readme-examples.py README BIN_DIR

An example is an indented block after a line `<!-- example -->`: lines
starting with `$ ` are commands, the lines below one are its output
(standard output and standard error, in the order written). A command
ending in `&` runs in the background for the rest of the block; a
`q7265-sim --link PATH &` is waited for until PATH exists. /tmp/reader
stands for a path in a folder made for the run. In JSON records the time
and the duration ("time", "ms") are whatever they were."""

import os
import re
import shlex
import subprocess
import sys
import tempfile
import time

MARK = "<!-- example -->"
WAIT_S = 10       # for a simulator's link, and for any one command
VARYING = [
    (re.compile(r'"time":"[^"]*"'), '"time":"..."'),
    (re.compile(r'"ms":[0-9.]+'), '"ms":...'),
]


def examples(readme):
    """(line number, block lines) of each marked block."""
    lines = open(readme, encoding="utf-8").read().splitlines()
    found = []
    i = 0
    while i < len(lines):
        if lines[i].strip() != MARK:
            i += 1
            continue
        start = i + 1
        while start < len(lines) and not lines[start].strip():
            start += 1
        block = []
        end = start
        while end < len(lines) and (lines[end].startswith("    ") or not lines[end].strip()):
            block.append(lines[end][4:])
            end += 1
        while block and not block[-1].strip():
            block.pop()
        found.append((start + 1, block))
        i = end
    return found


def steps(block):
    """(command, expected output lines) in order."""
    result = []
    for line in block:
        if line.startswith("$ "):
            result.append((line[2:], []))
        elif result:
            result[-1][1].append(line)
        else:
            raise ValueError(f"output before any command: {line!r}")
    return result


def normal(lines):
    out = []
    for line in lines:
        for pattern, replacement in VARYING:
            line = pattern.sub(replacement, line)
        out.append(line.rstrip())
    return out


def run_block(number, block, bin_dir, folder):
    env = dict(os.environ, PATH=f"{bin_dir}:{os.environ['PATH']}")
    background = []
    failures = []
    status = 0
    try:
        for command, expected in steps(block):
            command = command.replace("/tmp/reader", os.path.join(folder, "reader"))
            if command.endswith("&"):
                command = command[:-1].strip()
                words = shlex.split(command)
                # Not through a shell, which would leave the program running
                # (and holding the test's output open) when it is stopped.
                background.append(subprocess.Popen(words, cwd=folder, env=env, stdin=subprocess.DEVNULL,
                                                   stdout=subprocess.DEVNULL))
                if "--link" in words:
                    link = words[words.index("--link") + 1]
                    deadline = time.monotonic() + WAIT_S
                    while not os.path.lexists(os.path.join(folder, link)):
                        if background[-1].poll() is not None or time.monotonic() > deadline:
                            raise RuntimeError(f"line {number}: {command}: the simulated reader did not start")
                        time.sleep(0.02)
                continue
            if command == "echo $?":
                printed = f"{status}\n"
            else:
                done = subprocess.run(["/bin/bash", "-c", command], cwd=folder, env=env,
                                      stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=WAIT_S,
                                      stdin=subprocess.DEVNULL)
                status = done.returncode
                printed = done.stdout.decode()
            printed = printed.replace(os.path.join(folder, "reader"), "/tmp/reader")
            got = normal(printed.splitlines())
            want = normal(expected)
            if got != want:
                failures.append(f"README line {number}: $ {command}\n  shown:\n"
                                + "".join(f"    {l}\n" for l in want) + "  printed:\n"
                                + "".join(f"    {l}\n" for l in got))
    finally:
        for process in background:
            process.terminate()
            process.wait(WAIT_S)
    return failures


def main():
    readme, bin_dir = sys.argv[1], os.path.abspath(sys.argv[2])
    found = examples(readme)
    if not found:
        print(f"{readme}: no example marked {MARK}", file=sys.stderr)
        return 1
    failures = []
    for number, block in found:
        with tempfile.TemporaryDirectory(prefix="q7265-readme.") as folder:
            failures += run_block(number, block, bin_dir, folder)
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
