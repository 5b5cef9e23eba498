"""Each figure of the speed table beside its floor in one run, as ratios:
paced exchanges against the C client given the same quiet gap and without
it, long requests against the C client, many readers against the C client
on one loop and on four threads, opening ports against opening them without
a lock file, a one-shot q7265-send against a Core-only Qt program that does
nothing, and the window against its own form with no program code behind
it. Everything is measured with the lock directory as it is and, for root,
again with a private tmpfs over it (in a mount namespace of its own, so the
machine's lock directory is never touched); each block says which.

Run as a script with --private-lock [--short] it mounts that tmpfs first (it must
already be in its own mount namespace) and prints its rows as JSON."""

import contextlib
import json
import os
import subprocess
import sys
import tempfile

import measure
from manyreaders import lock_directory
from simulator import Simulator

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_REQUEST = "0800030140"
DEFAULT_FRAME_BYTES = 8
DEFAULT_REPLY = "010900030140004AB5"
WIRE_BYTE_MS = 10 / 9600 * 1000
GAP_US = 3646                      # q7265-send's default quiet gap


def sizes(short):
    """Counts for a full run, or small ones for a short one."""
    if short:
        return dict(paced=30, long=100, readers=(20, 40), reader_requests=20, ports=50, one_shot=5, window=3,
                    repeat=3)
    return dict(paced=100, long=500, readers=(100, 200), reader_requests=50, ports=200, one_shot=15, window=9,
                repeat=5)


def in_turns(repeat, makers):
    """Each named maker run `repeat` times in turns, so a busy moment of the
    machine falls on all of them; the runs of each by name."""
    runs = {name: [] for name in makers}
    for _ in range(repeat):
        for name, make in makers.items():
            runs[name].append(make())
    return runs


def wall(runs):
    return measure.median([r.wall for r in runs])


def wrong(runs, count, reply, what):
    """A note when a run did not give `reply` `count` times."""
    for run in runs:
        good = sum(1 for line in run.stdout.splitlines() if line == reply)
        if good != count:
            print(f"  note: {what}: {good} of {count} exchanges gave the expected reply", file=sys.stderr)
            return


class Programs:
    def __init__(self, bin_dir):
        bench_dir = os.path.join(os.path.dirname(bin_dir), "bench")
        self.send = f"{bin_dir}/q7265-send"
        self.demo = f"{bin_dir}/q7265-demo"
        self.bin_dir = bin_dir
        for name in ("floor_client", "floor_many", "floor_open", "bare_core", "same_widgets_window"):
            setattr(self, name, os.path.join(bench_dir, name))


def paced_rows(programs, count, repeat):
    stdin = (DEFAULT_REQUEST + "\n") * count
    reply_bytes = len(DEFAULT_REPLY) // 2
    wire_ms = (DEFAULT_FRAME_BYTES + reply_bytes) * WIRE_BYTE_MS
    with Simulator(programs.bin_dir, "--paced") as sim:
        port = sim.port
        runs = in_turns(repeat, {
            "send": lambda: measure.run([programs.send, "--port", port], stdin),
            "floor": lambda: measure.run([programs.floor_client, port, str(GAP_US)], stdin),
            "send0": lambda: measure.run([programs.send, "--port", port, "--gap", "0"], stdin),
            "floor0": lambda: measure.run([programs.floor_client, port], stdin),
            "send_empty": lambda: measure.run([programs.send, "--port", port], ""),
            "floor_empty": lambda: measure.run([programs.floor_client, port], ""),
        })
    for name in ("send", "floor", "send0", "floor0"):
        wrong(runs[name], count, DEFAULT_REPLY, f"paced {name}")
    per = {name: (wall(runs[name]) - wall(runs[empty])) / count * 1000
           for name, empty in (("send", "send_empty"), ("floor", "floor_empty"), ("send0", "send_empty"),
                               ("floor0", "floor_empty"))}
    return [
        (f"paced, default gap, {count}: q7265-send / C client with the same {GAP_US} us gap, per exchange",
         f"{per['send'] / per['floor']:.4f} ({per['send']:.3f} vs {per['floor']:.3f} ms)", "<= 1.003"),
        (f"paced, --gap 0, {count}: q7265-send / wire time ({wire_ms:.3f} ms)", f"{per['send0'] / wire_ms:.4f}",
         "<= 1.010"),
        ("  C client without a gap / wire time", f"{per['floor0'] / wire_ms:.4f}", ""),
    ]


def long_request_rows(programs, count, repeat):
    request = "FE1F030140" + "5A" * (8190 - 5)   # 8190 bytes, 16380 digits
    stdin = (request + "\n") * count
    with Simulator(programs.bin_dir, "--reply", DEFAULT_REPLY) as sim:
        port = sim.port
        runs = in_turns(repeat, {
            "send": lambda: measure.run([programs.send, "--port", port, "--gap", "0"], stdin),
            "floor": lambda: measure.run([programs.floor_client, port], stdin),
            "send_empty": lambda: measure.run([programs.send, "--port", port, "--gap", "0"], ""),
            "floor_empty": lambda: measure.run([programs.floor_client, port], ""),
        })
    wrong(runs["send"], count, DEFAULT_REPLY, "long requests, q7265-send")
    wrong(runs["floor"], count, DEFAULT_REPLY, "long requests, C client")
    send_ms = (wall(runs["send"]) - wall(runs["send_empty"])) / count * 1000
    floor_ms = (wall(runs["floor"]) - wall(runs["floor_empty"])) / count * 1000
    return [(f"8190-byte requests, {count}, --gap 0: q7265-send / C client, per exchange",
             f"{send_ms / floor_ms:.3f} ({send_ms:.3f} vs {floor_ms:.3f} ms)", "<= 1.0")]


def readers_rows(programs, counts, requests, repeat):
    most = max(counts)
    with contextlib.ExitStack() as stack, tempfile.TemporaryDirectory() as directory:
        ports = [stack.enter_context(Simulator(programs.bin_dir, "--paced")).port for _ in range(most)]
        script = os.path.join(directory, "script")
        with open(script, "w") as f:
            f.write((DEFAULT_REQUEST + "\n") * requests)

        def send(n):
            command = [programs.send, "--script", script]
            for port in ports[:n]:
                command += ["--port", port]
            return lambda: measure.run(command)

        def floor(n, threads=1):
            return lambda: measure.run([programs.floor_many, "-t", str(threads), "-g", str(GAP_US), "-n",
                                        str(requests)] + ports[:n])

        makers = {"send 1": send(1), "floor 1": floor(1)}
        for n in counts:
            makers[f"send {n}"] = send(n)
            makers[f"floor {n}"] = floor(n)
        makers[f"floor {most} t4"] = floor(most, 4)
        runs = in_turns(repeat, makers)
    for name, rs in runs.items():
        if name.startswith("floor") and any(r.returncode != 0 for r in rs):
            print(f"  note: {name}: {rs[0].stdout.strip()}", file=sys.stderr)
    alone, floor_alone = wall(runs["send 1"]), wall(runs["floor 1"])
    rows = []
    for n in counts:
        cells = f"{wall(runs[f'send {n}']) / alone:.3f}, C one loop {wall(runs[f'floor {n}']) / floor_alone:.3f}"
        if n == most:
            cells += f", C 4 threads {wall(runs[f'floor {most} t4']) / floor_alone:.3f}"
        rows.append((f"{n} paced readers, {requests} requests each: wall / one alone (C: the same)", cells,
                     "<= 1.03" if n != most else "<= 1.09"))
    return rows


def open_rows(programs, count, repeat):
    """Opening `count` pseudo-terminals and closing them again, against one:
    the cost per port, with q7265-send given an empty script; beside it the
    C floor without a lock file, and with one per port as programs that keep
    them do, unsynced and synced to disk (Qt's way), in a folder of its own
    inside the lock directory: the same file system, and no lock file of
    another program's is met or removed."""
    masters, names = [], []
    lock_dir = tempfile.mkdtemp(prefix="q7265-bench-", dir=lock_directory()[0])
    try:
        for _ in range(count):
            master, slave = os.openpty()
            masters.append(master)
            names.append(os.ttyname(slave))
            os.close(slave)
        with tempfile.NamedTemporaryFile("w") as empty:

            def send(n):
                command = [programs.send, "--script", empty.name]
                for name in names[:n]:
                    command += ["--port", name]
                return lambda: measure.run(command)

            def floor(n, *lock):
                return lambda: measure.run([programs.floor_open, *lock] + names[:n])

            runs = in_turns(repeat, {
                "send many": send(count), "send one": send(1),
                "floor many": floor(count), "floor one": floor(1),
                "unsynced many": floor(count, "-l", lock_dir), "unsynced one": floor(1, "-l", lock_dir),
                "synced many": floor(count, "-l", lock_dir, "-s"), "synced one": floor(1, "-l", lock_dir, "-s"),
            })
    finally:
        for master in masters:
            os.close(master)
        os.rmdir(lock_dir)
    for name, rs in runs.items():
        if not name.startswith("send") and any(r.returncode != 0 for r in rs):
            print(f"  note: opening ports, C floor {name}: a run ended {rs[0].returncode}", file=sys.stderr)
    beyond_one = {kind: (wall(runs[f"{kind} many"]) - wall(runs[f"{kind} one"])) * 1000
                  for kind in ("send", "floor", "unsynced", "synced")}
    ours, floor = beyond_one["send"], beyond_one["floor"]
    # A short run's floor is within the noise of its one-port run.
    ratio = f" ({ours / floor:.2f}x)" if floor > 0.5 else ""
    return [(f"opening {count} serial ports (beyond one): q7265-send vs C without a lock file",
             f"{ours:.1f} vs {floor:.1f} ms{ratio}", "<= 45 ms"),
            ("  C with a lock file per port in the lock directory: unsynced, synced to disk",
             f"{beyond_one['unsynced']:.1f}, {beyond_one['synced']:.1f} ms", "")]


def loaded_objects(program):
    """How many shared objects the dynamic loader brings in before main(),
    as ldd counts them (the loader lists them and stops)."""
    env = dict(os.environ, LD_TRACE_LOADED_OBJECTS="1")
    listed = subprocess.run([program], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return sum(1 for line in listed.stdout.splitlines() if line.strip())


def one_shot_rows(programs, repeat):
    with Simulator(programs.bin_dir) as sim:
        runs = in_turns(repeat, {
            "send": lambda: measure.run([programs.send, "--port", sim.port, DEFAULT_REQUEST]),
            "bare": lambda: measure.run([programs.bare_core]),
        })
    wrong(runs["send"], 1, DEFAULT_REPLY, "one-shot q7265-send")
    send, bare = wall(runs["send"]), wall(runs["bare"])
    return [("one-shot q7265-send, one request / a bare Core-only program", f"{send / bare:.3f} ({send * 1000:.1f} vs "
             f"{bare * 1000:.1f} ms; {loaded_objects(programs.send)} vs {loaded_objects(programs.bare_core)} "
             "shared objects)", "<= 1.30")]


def window_rows(programs, starts):
    if not (os.path.exists(programs.demo) and os.path.exists(programs.same_widgets_window)):
        return [("window mapped / the same widgets bare", "q7265-demo or the bare form not built", "")]
    import window
    from xserver import Xvfb
    try:
        with Simulator(programs.bin_dir) as sim, Xvfb() as x, tempfile.TemporaryDirectory() as config_home:
            env = window.x_environment(x.display, config_home)
            runs = in_turns(starts, {
                "demo": lambda: window.shown_and_rss([programs.demo, "--port", sim.port], env),
                "bare": lambda: window.shown_and_rss([programs.same_widgets_window], env),
            })
    except RuntimeError as error:   # the X server would not start or answer
        return [("window mapped / the same widgets bare", f"not measured: {error}", "")]
    shown = {name: [r[0] for r in rs if r is not None] for name, rs in runs.items()}
    if not all(shown.values()):
        return [("window mapped / the same widgets bare", "a window was not seen within 10 s", "")]
    demo, bare = measure.median(shown["demo"]), measure.median(shown["bare"])
    return [("window mapped / the same widgets with no program code",
             f"{demo / bare:.3f} ({demo * 1000:.1f} vs {bare * 1000:.1f} ms; {loaded_objects(programs.demo)} vs "
             f"{loaded_objects(programs.same_widgets_window)} shared objects)", "<= 1.08")]


def measured_rows(bin_dir, short):
    programs = Programs(bin_dir)
    n = sizes(short)
    path, fs = lock_directory()
    return ([(f"lock directory {path} on {fs}", "", "")]
            + paced_rows(programs, n["paced"], n["repeat"])
            + long_request_rows(programs, n["long"], n["repeat"])
            + readers_rows(programs, n["readers"], n["reader_requests"], 3)
            + open_rows(programs, n["ports"], n["repeat"])
            + one_shot_rows(programs, n["one_shot"])
            + window_rows(programs, n["window"]))


def private_lock_rows(bin_dir, short):
    """The same rows in a mount namespace of their own with a tmpfs over the
    lock directory; none when not root or the namespace cannot be made."""
    if os.geteuid() != 0:
        return [("private tmpfs lock directory", "not measured: needs root", "")]
    done = subprocess.run(["unshare", "--mount", "--propagation", "private", sys.executable, "-B",
                           os.path.abspath(__file__), bin_dir, "--private-lock"] + (["--short"] if short else []),
                          stdout=subprocess.PIPE, text=True)
    if done.returncode != 0:
        return [("private tmpfs lock directory", f"not measured: the namespace run ended {done.returncode}", "")]
    return [tuple(row) for row in json.loads(done.stdout)]


def figures(bin_dir, short=False):
    rows = measured_rows(bin_dir, short)
    own = private_lock_rows(bin_dir, short)
    return ([("as the machine is: " + rows[0][0], "", "")] + rows[1:]
            + [("private tmpfs: " + own[0][0], own[0][1], own[0][2])] + own[1:])


def main():
    bin_dir = sys.argv[1]
    if sys.argv[2:3] == ["--private-lock"] and sys.argv[3:] in ([], ["--short"]):
        path, _ = lock_directory()
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4m,mode=1777", "q7265-bench-lock", path], check=True)
        print(json.dumps(measured_rows(bin_dir, sys.argv[3:] == ["--short"])))
        return
    sys.exit("usage: floors.py BIN_DIR --private-lock [--short] (in a mount namespace of its own)")


if __name__ == "__main__":
    main()
