"""Soak run: thousands of exchanges in one q7265-send against the simulated
reader's --mix, which varies the reply request by request, on a dirty line:
stray bytes after every reply, one at a time, and bursts of noise whenever the line falls
quiet (the requests come in batches with pauses between them). Checks one
outcome line per request, in order and as the mix says; no crash and no
hang; resident memory over the run. Exit status 1 when any check fails.

Usage: soak.py BIN_DIR [--requests N]"""

import argparse
import collections
import select
import subprocess
import sys
import threading
import time

from measure import rss_kib
from simulator import Simulator

# The longest one exchange may take: the header wait plus the body wait.
LONGEST_EXCHANGE = 7.0
STALL_LIMIT = LONGEST_EXCHANGE + 3.0

# The simulator's --mix, by the number of the request (from 1) modulo 8.
MIX_STATUSES = [0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13,
                0x14, 0x15, 0x1D, 0x1E, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29,
                0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32, 0x33, 0x0A, 0xFF]


def lrc(data):
    x = 0
    for b in data:
        x ^= b
    return bytes([x, x ^ 0xFF])


def request(number):
    """Request `number` carries it as two data bytes, so replies show their order."""
    return f"0A00030140{number & 0xFFFF:04X}"


def good_reply(number):
    body = bytes.fromhex(f"010B00030140" f"00{number & 0xFFFF:04X}")
    return (body + lrc(body)).hex().upper()


def expected(number):
    """(category, exact line or None, suffix the line must end with)."""
    kind = number % 8
    if kind == 1:
        code = MIX_STATUSES[(number // 8) % len(MIX_STATUSES)]
        return f"status {code:02X}", None, f"({code:02X})"
    if kind == 2:
        return "bad checksum", " Bad Checksum", None
    if kind == 3:
        return "bad device", " Bad Device  - 04", None
    label = {4: "reply, trickled", 5: "reply, stray bytes after", 6: "reply, split"}.get(kind, "reply")
    return label, good_reply(number), None


# Stray bytes leave one at a time, a character's time apart, as a line at
# 9600 baud sends them.
STRAY_GAP_US = 1042

# Requests come in batches; in the pause after each the line is quiet for
# longer than the simulator waits before it sends noise.
BATCH = 250
PAUSE = 0.06
NOISE_WHEN_IDLE_MS = 15


def feed(stdin, count):
    try:
        for number in range(1, count + 1):
            stdin.write(request(number) + "\n")
            if number % BATCH == 0:
                stdin.flush()
                time.sleep(PAUSE)
        stdin.flush()
    except BrokenPipeError:
        pass


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("bin_dir")
    parser.add_argument("--requests", type=int, default=10000)
    args = parser.parse_args()
    count = args.requests

    outcomes = collections.Counter()
    wrong = []
    rss = []
    failures = []
    with Simulator(args.bin_dir, "--mix", "--stray", "A55A", "--stray-gap", str(STRAY_GAP_US),
                   "--noise-when-idle", str(NOISE_WHEN_IDLE_MS)) as sim:
        start = time.perf_counter()
        send = subprocess.Popen([f"{args.bin_dir}/q7265-send", "--port", sim.port],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        # Standard input stays open until every outcome is in, so the
        # memory figure at the end is taken from the running process.
        writer = threading.Thread(target=feed, args=(send.stdin, count), daemon=True)
        writer.start()
        number = 0
        while number < count:
            ready, _, _ = select.select([send.stdout], [], [], STALL_LIMIT)
            if not ready:
                failures.append(f"no outcome for {STALL_LIMIT:.0f} s after line {number}: hang")
                break
            line = send.stdout.readline()
            if not line:
                failures.append(f"q7265-send ended after {number} lines (exit status {send.wait()})")
                break
            number += 1
            text = line.rstrip("\n")
            category, exact, suffix = expected(number)
            if (exact is not None and text != exact) or (suffix is not None and not text.endswith(suffix)):
                wrong.append((number, category, text))
                category = "unexpected: " + text
            elif suffix is not None:
                category = repr(text)
            outcomes[category] += 1
            if number == 1 or number % (count // 10 or 1) == 0:
                rss.append((number, rss_kib(send.pid)))
        elapsed = time.perf_counter() - start
        send.stdin.close()
        try:
            rest = send.stdout.read()
            status = send.wait(timeout=LONGEST_EXCHANGE)
        except subprocess.TimeoutExpired:
            send.kill()
            status = send.wait()
            failures.append("q7265-send did not end when its input did")
            rest = ""
        if rest:
            failures.append(f"{len(rest.splitlines())} lines more than requests")
        if status not in (0, 1):
            failures.append(f"q7265-send exit status {status}")

    print(f"soak: {number} outcome lines for {count} requests in {elapsed:.1f} s "
          f"({elapsed / max(number, 1) * 1000:.2f} ms per exchange)")
    print("soak: resident memory of q7265-send: "
          + ", ".join(f"{kib} KiB at line {n}" for n, kib in rss))
    print("soak: outcomes")
    for category, n in sorted(outcomes.items()):
        print(f"  {n:6d}  {category}")
    for number, category, text in wrong[:10]:
        print(f"soak: line {number}: expected {category}, got {text!r}")
    if len(wrong) > 10:
        print(f"soak: ... {len(wrong) - 10} more unexpected lines")
    for failure in failures:
        print(f"soak: FAILED: {failure}")
    if number != count:
        failures.append("line count")
    sys.exit(1 if failures or wrong else 0)


if __name__ == "__main__":
    main()
