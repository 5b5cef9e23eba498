"""Benchmark of the utility against the simulated reader and against the
floor: a client with nothing but poll, read and write on the port, taken in
turns with q7265-send on the same reader. It prints figures next to their
goals and never passes or fails.

Usage: bench.py BIN_DIR [--batch N] [--paced N] [--repeat N] [--only PART] [--short]

Each part says on standard error when it starts and how long it took; the
whole run takes about 30 minutes, --short a few (smaller batches, one run
per figure: a look, not figures to quote)."""

import argparse
import os
import sys
import time

import measure
from simulator import Simulator

DEFAULT_REQUEST = "0800030140"
DEFAULT_FRAME = "0108000301404BB4"   # start byte, the request, its LRC
DEFAULT_REPLY = "010900030140004AB5"  # what the simulator answers to it
WIRE_BYTE_MS = 10 / 9600 * 1000      # one 8N1 character at 9600 baud
GAP_MS = 3.646                       # q7265-send's quiet before each frame by default
HERE = os.path.dirname(os.path.abspath(__file__))


def lrc(data):
    x = 0
    for b in data:
        x ^= b
    return bytes([x, x ^ 0xFF])


def longest_reply():
    """A status-00 reply of 4095 bytes, the longest the length field gives."""
    body = bytes.fromhex("01FF0F03014000") + bytes(i & 0xFF for i in range(4095 - 9))
    return (body + lrc(body)).hex().upper()


def longest_request():
    """32,760 digits: a frame of 16,383 bytes, the longest there is."""
    return "FC3F030140" + "5A" * (16380 - 5)


class Clients:
    def __init__(self, bin_dir):
        self.bin_dir = bin_dir
        self.floor = os.path.join(os.path.dirname(bin_dir), "bench", "floor_client")

    def send(self, port, stdin, gap=None):
        """q7265-send with its default quiet gap, or --gap `gap` (ms)."""
        command = [f"{self.bin_dir}/q7265-send", "--port", port]
        if gap is not None:
            command += ["--gap", str(gap)]
        return measure.run(command, stdin)

    def floor_run(self, port, stdin):
        return measure.run([self.floor, port], stdin)

    def pyserial(self, port, count, frame=DEFAULT_FRAME):
        return measure.run(["/usr/bin/python3", f"{HERE}/pyserial_loop.py", port, str(count), frame])


def check(run, count, reply, what):
    good = sum(1 for line in run.stdout.splitlines() if line == reply)
    if good != count:
        print(f"  note: {what}: {good} of {count} exchanges gave the expected reply", file=sys.stderr)
    return run


def in_turns(repeat, *makers):
    """Each maker run `repeat` times, taken in turns so that a busy moment of
    the machine falls on all of them; the wall times of each, in order."""
    walls = [[] for _ in makers]
    for _ in range(repeat):
        for i, make in enumerate(makers):
            walls[i].append(make().wall)
    return [measure.median(w) for w in walls]


def batch_figures(clients, count, repeat):
    stdin = (DEFAULT_REQUEST + "\n") * count
    with Simulator(clients.bin_dir) as sim:
        port = sim.port
        # Against the floor, which has no gap, with the gap off (--gap 0),
        # as pseudo-terminal work runs it; the default gap's cost beside it.
        send, floor, loop, send_empty, floor_empty, gapped = in_turns(
            repeat,
            lambda: check(clients.send(port, stdin, gap=0), count, DEFAULT_REPLY, "q7265-send --gap 0"),
            lambda: check(clients.floor_run(port, stdin), count, DEFAULT_REPLY, "floor client"),
            lambda: check(clients.pyserial(port, count), count, DEFAULT_REPLY, "pyserial loop"),
            lambda: clients.send(port, "", gap=0),
            lambda: clients.floor_run(port, ""),
            lambda: check(clients.send(port, stdin), count, DEFAULT_REPLY, "q7265-send"))
    send_ms = (send - send_empty) / count * 1000
    floor_ms = (floor - floor_empty) / count * 1000
    gapped_ms = (gapped - send_empty) / count * 1000
    return [
        (f"batch of {count}: q7265-send --gap 0 per exchange (start-up taken out)", f"{send_ms:.4f} ms", ""),
        (f"batch of {count}: q7265-send, default gap, per exchange", f"{gapped_ms:.4f} ms",
         f"gap {GAP_MS} ms"),
        (f"batch of {count}: floor client per exchange (start-up taken out)", f"{floor_ms:.4f} ms", ""),
        (f"batch of {count}: pyserial loop per exchange (whole process)", f"{loop / count * 1000:.4f} ms", ""),
        ("  q7265-send / floor, per exchange", f"{send_ms / floor_ms:.3f}", "<= 1.05"),
        (f"  q7265-send / floor, whole run with start-up", f"{send / floor:.3f}", "<= 1.10"),
        ("  q7265-send / pyserial loop, whole run", f"{send / loop:.3f}", "<= 1.00"),
    ]


def long_figures(clients, count, repeat):
    rows = []
    reply = longest_reply()
    with Simulator(clients.bin_dir, "--reply", reply) as sim:
        stdin = (DEFAULT_REQUEST + "\n") * count
        send, floor, loop, send_empty, floor_empty = in_turns(
            repeat,
            lambda: check(clients.send(sim.port, stdin, gap=0), count, reply, "q7265-send, long replies"),
            lambda: check(clients.floor_run(sim.port, stdin), count, reply, "floor, long replies"),
            lambda: check(clients.pyserial(sim.port, count), count, reply, "pyserial, long replies"),
            lambda: clients.send(sim.port, "", gap=0),
            lambda: clients.floor_run(sim.port, ""))
    send_ms, floor_ms = (send - send_empty) / count * 1000, (floor - floor_empty) / count * 1000
    rows += [
        (f"4095-byte replies, {count}: q7265-send / floor per exchange (start-up taken out)",
         f"{send_ms / floor_ms:.3f} ({send_ms:.3f} vs {floor_ms:.3f} ms)", "<= 1.20"),
        (f"  pyserial loop per exchange (whole process)", f"{loop / count * 1000:.3f} ms", ""),
    ]
    request = longest_request()
    with Simulator(clients.bin_dir, "--reply", DEFAULT_REPLY) as sim:
        stdin = (request + "\n") * count
        send, floor, send_empty, floor_empty = in_turns(
            repeat,
            lambda: check(clients.send(sim.port, stdin, gap=0), count, DEFAULT_REPLY, "q7265-send, long requests"),
            lambda: check(clients.floor_run(sim.port, stdin), count, DEFAULT_REPLY, "floor, long requests"),
            lambda: clients.send(sim.port, "", gap=0),
            lambda: clients.floor_run(sim.port, ""))
    send_ms, floor_ms = (send - send_empty) / count * 1000, (floor - floor_empty) / count * 1000
    rows.append((f"32,760-digit requests, {count}: q7265-send / floor per exchange (start-up taken out)",
                 f"{send_ms / floor_ms:.3f} ({send_ms:.3f} vs {floor_ms:.3f} ms)", "<= 1.20"))
    return rows


def paced_figures(clients, count, repeat):
    request_bytes, reply_bytes = len(DEFAULT_FRAME) // 2, len(DEFAULT_REPLY) // 2
    wire_ms = (request_bytes + reply_bytes) * WIRE_BYTE_MS
    stdin = (DEFAULT_REQUEST + "\n") * count
    with Simulator(clients.bin_dir, "--paced") as sim:
        send, floor, send_empty = in_turns(
            repeat,
            lambda: check(clients.send(sim.port, stdin), count, DEFAULT_REPLY, "paced q7265-send"),
            lambda: check(clients.floor_run(sim.port, stdin), count, DEFAULT_REPLY, "paced floor"),
            lambda: clients.send(sim.port, ""))
    per_ms = (send - send_empty) / count * 1000
    # The quiet gap comes on top of the wire: the next frame waits for it
    # after each reply's last byte.
    return [
        (f"paced 9600 baud, {count}: q7265-send per exchange", f"{per_ms:.3f} ms", ""),
        (f"  wire time of request + reply ({request_bytes} + {reply_bytes} bytes)", f"{wire_ms:.3f} ms", ""),
        (f"  wire time + quiet gap ({GAP_MS} ms)", f"{wire_ms + GAP_MS:.3f} ms", ""),
        ("  paced exchange / (wire time + gap)", f"{per_ms / (wire_ms + GAP_MS):.4f}", "<= 1.012"),
        ("  paced exchange / wire time", f"{per_ms / wire_ms:.4f}", ""),
        ("  floor client / wire time", f"{floor / count * 1000 / wire_ms:.4f}", ""),
    ]


def memory_figures(clients):
    command = [f"{clients.bin_dir}/q7265-send", "--port"]
    with Simulator(clients.bin_dir) as sim:
        few, many = (measure.peak_rss_kib(command + [sim.port], (DEFAULT_REQUEST + "\n") * n, n)
                     for n in (10, 300000))
    return [("most resident memory, 10 vs 300,000 requests",
             f"{few / 1024:.1f} vs {many / 1024:.1f} MiB", "within 1 MiB")]


def silent_figures(bin_dir, repeat):
    with Simulator(bin_dir, "--silent") as sim:
        silent = [measure.run([f"{bin_dir}/q7265-send", "--port", sim.port, DEFAULT_REQUEST]) for _ in range(repeat)]
        # A refused request opens the port and sends nothing: the cost of
        # starting the program, without any exchange.
        start_only = [measure.run([f"{bin_dir}/q7265-send", "--port", sim.port, "X"]) for _ in range(repeat)]
    for r in silent:
        if r.stdout.strip() != "Timeout - No response":
            print(f"  note: silent exchange gave {r.stdout.strip()!r}", file=sys.stderr)
    return [
        ("silent exchange, CPU of the whole process", f"{measure.median([r.cpu for r in silent]) * 1000:.1f} ms",
         "< 20 ms"),
        ("  of which start-up and exit (refused request)",
         f"{measure.median([r.cpu for r in start_only]) * 1000:.1f} ms", ""),
        ("silent exchange, wall time (header wait)",
         f"{measure.median([r.wall for r in silent]):.3f} s ({min(r.wall for r in silent):.3f}"
         f"-{max(r.wall for r in silent):.3f})", "5 s"),
    ]


def network_figures(bin_dir):
    import network
    return network.figures(bin_dir)


def readers_figures(bin_dir, repeat):
    import manyreaders
    return manyreaders.figures(bin_dir, repeat)


def floors_figures(bin_dir, short):
    import floors
    return floors.figures(bin_dir, short)


def site_figures(bin_dir, count, repeat):
    import site_outputs
    return site_outputs.figures(bin_dir, count, repeat)


def window_figures(bin_dir):
    if not os.path.exists(f"{bin_dir}/q7265-demo"):
        return [("desktop window", "q7265-demo not built", "")]
    import window
    bench_dir = os.path.join(os.path.dirname(bin_dir), "bench")
    return window.figures(bin_dir, os.path.join(bench_dir, "bare_window"), os.path.join(bench_dir, "text_window"))


def print_rows(rows):
    width = max(len(r[0]) for r in rows)
    value_width = max(len(r[1]) for r in rows)
    print(f"{'figure'.ljust(width)}  {'measured'.ljust(value_width)}  goal")
    for name, value, goal in rows:
        print(f"{name.ljust(width)}  {value.ljust(value_width)}  {goal}".rstrip())


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("bin_dir")
    parser.add_argument("--batch", type=int, default=2000, help="exchanges per batch (default 2000)")
    parser.add_argument("--paced", type=int, default=200, help="paced exchanges per batch (default 200)")
    parser.add_argument("--repeat", type=int, default=5, help="runs per figure, the median is shown")
    parser.add_argument("--only",
                        help="one part: batch, long, paced, memory, silent, network, readers, window, site, floors")
    parser.add_argument("--short", action="store_true",
                        help="smaller batches and one run per figure: minutes instead of half an hour")
    args = parser.parse_args()
    if args.short:
        args.batch, args.paced, args.repeat = min(args.batch, 200), min(args.paced, 20), 1
    runs = 1 if args.short else None

    clients = Clients(args.bin_dir)
    parts = {
        "batch": lambda: batch_figures(clients, args.batch, args.repeat),
        "long": lambda: long_figures(clients, 100 if args.short else 1000, args.repeat),
        "paced": lambda: paced_figures(clients, args.paced, args.repeat),
        "memory": lambda: memory_figures(clients),
        "silent": lambda: silent_figures(args.bin_dir, runs or 5),
        "network": lambda: network_figures(args.bin_dir),
        "readers": lambda: readers_figures(args.bin_dir, runs or 3),
        "window": lambda: window_figures(args.bin_dir),
        "site": lambda: site_figures(args.bin_dir, args.batch, args.repeat),
        "floors": lambda: floors_figures(args.bin_dir, args.short),
    }
    chosen = [name for name in parts if args.only in (None, name)]
    rows = []
    started = time.monotonic()
    for number, name in enumerate(chosen, 1):
        print(f"bench: [{number}/{len(chosen)}] {name}...", file=sys.stderr, flush=True)
        part_started = time.monotonic()
        part_rows = parts[name]()
        rows += part_rows
        print(f"bench: [{number}/{len(chosen)}] {name}: {len(part_rows)} figures in "
              f"{time.monotonic() - part_started:.0f} s ({time.monotonic() - started:.0f} s so far)",
              file=sys.stderr, flush=True)
    print_rows(rows)


if __name__ == "__main__":
    main()
