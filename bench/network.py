"""Figures through ser2net: q7265-send beside pyserial's socket:// and
rfc2217:// handlers on the same relay, ser2net's chardelay, and 32 readers
behind one relay served by 32 q7265-send processes at once."""

import concurrent.futures
import contextlib
import os
import subprocess

import measure
from relay import Relay
from simulator import Simulator

DEFAULT_REQUEST = "0800030140"
DEFAULT_FRAME = "0108000301404BB4"
DEFAULT_REPLY = "010900030140004AB5"
HERE = os.path.dirname(os.path.abspath(__file__))


def send_run(bin_dir, url, count):
    return measure.run([f"{bin_dir}/q7265-send", "--port", url], (DEFAULT_REQUEST + "\n") * count)


def pyserial_run(url, count):
    # pyserial's RFC 2217 handler waits for an acknowledgement of SET-CONTROL,
    # which ser2net never sends for a terminal without modem lines.
    if url.startswith("rfc2217://"):
        url += "?ign_set_control"
    return measure.run(["/usr/bin/python3", f"{HERE}/pyserial_loop.py", url, str(count), DEFAULT_FRAME])


def good(run, count):
    return sum(1 for line in run.stdout.splitlines() if line == DEFAULT_REPLY) == count


def per_exchange(runs, count):
    return measure.median([r.wall for r in runs]) / count * 1000


def relay_figures(bin_dir, count, repeat):
    rows = []
    for kind in ("socket", "rfc2217"):
        for chardelay in (False, True):
            with Simulator(bin_dir) as sim, Relay([sim.port], kind, chardelay) as relay:
                url = relay.urls[0]
                send, loop = [], []
                for _ in range(repeat):
                    send.append(send_run(bin_dir, url, count))
                    if not chardelay:
                        loop.append(pyserial_run(url, count))
                bad = [r for r in send + loop if not good(r, count)]
                note = f" ({len(bad)} runs with wrong lines)" if bad else ""
                label = f"{kind}:// via ser2net{', chardelay on' if chardelay else ''}"
                rows.append((f"{label}: q7265-send per exchange", f"{per_exchange(send, count):.3f} ms{note}", ""))
                if loop:
                    rows.append((f"{label}: pyserial per exchange", f"{per_exchange(loop, count):.3f} ms", ""))
                    rows.append((f"{label}: q7265-send / pyserial",
                                 f"{per_exchange(send, count) / per_exchange(loop, count):.2f}", "<= 1.00"))
    return rows


def scale_figures(bin_dir, readers, count):
    with contextlib.ExitStack() as stack:
        sims = [stack.enter_context(Simulator(bin_dir)) for _ in range(readers)]
        relay = stack.enter_context(Relay([s.port for s in sims], "socket"))
        alone = send_run(bin_dir, relay.urls[0], count)
        with concurrent.futures.ThreadPoolExecutor(readers) as pool:
            runs = list(pool.map(lambda url: send_run(bin_dir, url, count), relay.urls))
    right = sum(1 for r in runs if good(r, count))
    worst = max(r.wall for r in runs) / count * 1000
    return [
        (f"one reader alone via ser2net, {count} exchanges, per exchange", f"{alone.wall / count * 1000:.3f} ms", ""),
        (f"{readers} readers at once behind one ser2net, slowest per exchange", f"{worst:.3f} ms", ""),
        (f"  q7265-send runs with every line right", f"{right} of {readers}", f"{readers} of {readers}"),
    ]


def figures(bin_dir, count=500, repeat=3):
    if subprocess.run(["sh", "-c", "command -v ser2net"], stdout=subprocess.DEVNULL).returncode != 0:
        return [("through ser2net", "ser2net not installed", "")]
    return relay_figures(bin_dir, count, repeat) + scale_figures(bin_dir, 32, count)
