"""Benchmark of the utility against the simulated reader. It prints figures
next to their goals and never passes or fails.

Usage: bench.py BIN_DIR [--batch N] [--paced N] [--repeat N]"""

import argparse
import os
import sys

import measure
from simulator import Simulator

DEFAULT_REQUEST = "0800030140"
DEFAULT_FRAME = "0108000301404BB4"   # start byte, the request, its LRC
DEFAULT_REPLY = "010900030140004AB5"  # what the simulator answers to it
WIRE_BYTE_MS = 10 / 9600 * 1000      # one 8N1 character at 9600 baud


def send_command(bin_dir, port):
    return [f"{bin_dir}/q7265-send", "--port", port]


def loop_command(port, count):
    here = os.path.dirname(os.path.abspath(__file__))
    # Debian's interpreter, which has python3-serial, whatever python3 is first on PATH.
    return ["/usr/bin/python3", f"{here}/pyserial_loop.py", port, str(count), DEFAULT_FRAME]


def checked(run, count, what):
    replies = run.stdout.splitlines()
    good = sum(1 for r in replies if r == DEFAULT_REPLY)
    if good != count:
        print(f"  note: {what}: {good} of {count} exchanges gave the expected reply", file=sys.stderr)
    return run


def batch_figures(bin_dir, count, repeat):
    stdin = (DEFAULT_REQUEST + "\n") * count
    send, loop = [], []
    with Simulator(bin_dir) as sim:
        # Taken in turns, so that a busy moment of the machine falls on both.
        for _ in range(repeat):
            send.append(checked(measure.run(send_command(bin_dir, sim.port), stdin), count, "q7265-send"))
            loop.append(checked(measure.run(loop_command(sim.port, count)), count, "pyserial loop"))
    send_ms = measure.median([r.wall for r in send]) / count * 1000
    loop_ms = measure.median([r.wall for r in loop]) / count * 1000
    return [
        (f"q7265-send, batch of {count}, per exchange", f"{send_ms:.3f} ms", ""),
        (f"pyserial loop, batch of {count}, per exchange", f"{loop_ms:.3f} ms", ""),
        ("q7265-send / pyserial loop (whole processes)", f"{send_ms / loop_ms:.2f}", "<= 1.00"),
    ]


def paced_figures(bin_dir, count, repeat):
    request_bytes, reply_bytes = len(DEFAULT_FRAME) // 2, len(DEFAULT_REPLY) // 2
    wire_ms = (request_bytes + reply_bytes) * WIRE_BYTE_MS
    stdin = (DEFAULT_REQUEST + "\n") * count
    with Simulator(bin_dir, "--paced") as sim:
        runs = [checked(measure.run(send_command(bin_dir, sim.port), stdin), count, "paced q7265-send")
                for _ in range(repeat)]
    per_ms = measure.median([r.wall for r in runs]) / count * 1000
    return [
        (f"paced 9600 baud, batch of {count}, per exchange", f"{per_ms:.2f} ms", ""),
        (f"wire time of request + reply ({request_bytes} + {reply_bytes} bytes)", f"{wire_ms:.2f} ms", ""),
        ("paced exchange over wire time", f"{(per_ms / wire_ms - 1) * 100:+.1f} %", "within 5 %"),
    ]


def silent_figures(bin_dir, repeat):
    with Simulator(bin_dir, "--silent") as sim:
        silent = [measure.run(send_command(bin_dir, sim.port) + [DEFAULT_REQUEST]) for _ in range(repeat)]
        # A refused request opens the port and sends nothing: the cost of
        # starting the program, without any exchange.
        start_only = [measure.run(send_command(bin_dir, sim.port) + ["X"]) for _ in range(repeat)]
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


def window_figures(bin_dir):
    if not os.path.exists(f"{bin_dir}/q7265-demo"):
        return [("desktop window", "q7265-demo not built", "")]
    import window
    return window.figures(bin_dir)


def print_rows(rows):
    width = max(len(r[0]) for r in rows)
    value_width = max(len(r[1]) for r in rows)
    print(f"{'figure'.ljust(width)}  {'measured'.ljust(value_width)}  goal")
    for name, value, goal in rows:
        print(f"{name.ljust(width)}  {value.ljust(value_width)}  {goal}".rstrip())


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("bin_dir")
    parser.add_argument("--batch", type=int, default=1000, help="exchanges per batch (default 1000)")
    parser.add_argument("--paced", type=int, default=200, help="paced exchanges per batch (default 200)")
    parser.add_argument("--repeat", type=int, default=5, help="runs per figure, the median is shown")
    args = parser.parse_args()

    rows = []
    for part in (lambda: batch_figures(args.bin_dir, args.batch, args.repeat),
                 lambda: paced_figures(args.bin_dir, args.paced, args.repeat),
                 lambda: silent_figures(args.bin_dir, 5),
                 lambda: network_figures(args.bin_dir),
                 lambda: window_figures(args.bin_dir)):
        rows += part()
    print_rows(rows)


if __name__ == "__main__":
    main()
