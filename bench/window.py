"""Figures of the desktop window: how soon it is shown, and what it costs
while it sits idle."""

import glob
import os
import shutil
import subprocess
import tempfile
import time

from measure import median, rss_kib
from simulator import Simulator
from xserver import MapWatch, Xvfb

WINDOW_NAME = "Q7265 Utility"


def cpu_ns(pid):
    """CPU time of every thread of the process, to the nanosecond."""
    total = 0
    for path in glob.glob(f"/proc/{pid}/task/*/schedstat"):
        try:
            with open(path) as schedstat:
                total += int(schedstat.read().split()[0])
        except FileNotFoundError:
            pass
    return total


def x_environment(display, config_home):
    env = {k: v for k, v in os.environ.items() if k not in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY")}
    env["DISPLAY"] = display
    # The window's settings (request history, port) of its own, so the
    # user's are neither read nor changed.
    env["XDG_CONFIG_HOME"] = config_home
    return env


# The window stops the caret blinking after this long without input.
CARET_STOPS_AFTER = 10.0


def idle_after_exchange(demo, display, log_path, idle_seconds):
    """Idle CPU once an exchange has ended and the caret has stopped: Enter
    in the request field moves to Send, Enter on Send presses it. None
    without xdotool, or when the log shows no exchange."""
    if shutil.which("xdotool") is None:
        return None
    subprocess.run(["xdotool", "key", "--delay", "100", "Return", "Return"],
                   env={**os.environ, "DISPLAY": display}, check=False)
    time.sleep(CARET_STOPS_AFTER + 0.5)
    with open(log_path) as log:
        if len(log.readlines()) != 1:
            return None
    before = cpu_ns(demo.pid)
    time.sleep(idle_seconds)
    return cpu_ns(demo.pid) - before


def shown_after(command, env, name):
    """The process started on `command` and the seconds until its window
    named `name` was mapped (None when not within 10 s)."""
    watch = MapWatch(env["DISPLAY"])
    try:
        start = time.perf_counter()
        process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shown = watch.wait(name, timeout=10)
    finally:
        watch.close()
    return process, start, None if shown is None else shown - start


def settled_rss(process):
    time.sleep(1.0)  # let start-up work and the first paints settle
    return rss_kib(process.pid)


def stop(process):
    process.terminate()
    process.wait()


def one_start(bin_dir, display, config_home, port, idle_seconds, steady_too):
    """Time to shown, resident memory, and idle CPU while the caret blinks
    and, with `steady_too`, once it has stopped, before and after an
    exchange."""
    log_path = os.path.join(config_home, "exchanges.jsonl")
    if os.path.exists(log_path):
        os.remove(log_path)
    demo, start, shown = shown_after([f"{bin_dir}/q7265-demo", "--port", port, "--log", log_path],
                                     x_environment(display, config_home), WINDOW_NAME)
    try:
        if shown is None:
            return None
        rss = settled_rss(demo)
        before = cpu_ns(demo.pid)
        time.sleep(idle_seconds)
        blinking_cpu = cpu_ns(demo.pid) - before
        steady_cpu = None
        after_exchange_cpu = None
        if steady_too:
            time.sleep(max(0.0, start + CARET_STOPS_AFTER + 0.5 - time.perf_counter()))
            before = cpu_ns(demo.pid)
            time.sleep(idle_seconds)
            steady_cpu = cpu_ns(demo.pid) - before
            after_exchange_cpu = idle_after_exchange(demo, display, log_path, idle_seconds)
        return shown, rss, blinking_cpu, steady_cpu, after_exchange_cpu
    finally:
        stop(demo)


def shown_and_rss(command, env):
    """Time to shown and settled resident memory of one start."""
    process, _, shown = shown_after(command, env, WINDOW_NAME)
    try:
        return None if shown is None else (shown, settled_rss(process))
    finally:
        stop(process)


def against_bare(bin_dir, bare_window, text_window, display, config_home, port, starts):
    """The desktop window, a bare one of the same size and the bare one with
    a line of text, started in turns so that a busy moment of the machine
    falls on all: their median times to shown and resident memory against
    the bare window's."""
    env = x_environment(display, config_home)
    commands = {"demo": [f"{bin_dir}/q7265-demo", "--port", port], "bare": [bare_window]}
    if os.path.exists(text_window):
        commands["text"] = [text_window]
    runs = {name: [] for name in commands}
    for _ in range(starts):
        for name, command in commands.items():
            run = shown_and_rss(command, env)
            if run is not None:
                runs[name].append(run)
    if not all(runs.values()):
        return [("window against the bare window", "a window was not seen within 10 s", "")]
    shown = {name: median([r[0] for r in rs]) for name, rs in runs.items()}
    rss = {name: median([r[1] for r in rs]) for name, rs in runs.items()}

    def against_bare_window(name):
        return (f"{shown[name] / shown['bare']:.3f}x ({shown[name] * 1000:.1f} vs {shown['bare'] * 1000:.1f} ms)",
                f"{(rss[name] - rss['bare']) / 1024:.2f} MiB ({rss[name] / 1024:.1f} vs {rss['bare'] / 1024:.1f})")

    demo_shown, demo_rss = against_bare_window("demo")
    rows = [
        (f"window shown, against a bare window (median of {starts} each, in turns)", demo_shown, "<= 1.10x"),
        ("  resident memory more than the bare window", demo_rss, "<= 1 MiB"),
    ]
    if "text" in shown:
        text_shown, text_rss = against_bare_window("text")
        rows += [("  the bare window with a line of text, shown", text_shown, ""),
                 ("  its resident memory more than the bare window", text_rss, "")]
    return rows


def figures(bin_dir, bare_window, text_window, starts=5, idle_seconds=3.0, bare_starts=15):
    """Rows of (figure, measured, goal); empty when nothing could be measured."""
    with Simulator(bin_dir) as sim, Xvfb() as x, tempfile.TemporaryDirectory() as config_home:
        runs = [one_start(bin_dir, x.display, config_home, sim.port, idle_seconds, steady_too=(i == 0))
                for i in range(starts)]
        bare_rows = (against_bare(bin_dir, bare_window, text_window, x.display, config_home, sim.port, bare_starts)
                     if os.path.exists(bare_window) else [])
    runs = [r for r in runs if r is not None]
    if not runs:
        return [("main window shown", "not seen within 10 s", "< 250 ms")]
    shown = [r[0] for r in runs]
    rows = [
        (f"main window shown after start (median of {len(runs)}, Xvfb)",
         f"{median(shown) * 1000:.0f} ms (first {shown[0] * 1000:.0f} ms)", "< 250 ms"),
        ("resident memory once idle", f"{median([r[1] for r in runs]) / 1024:.1f} MiB", ""),
        (f"CPU of the idle window over {idle_seconds:.0f} s, caret blinking",
         f"{max(r[2] for r in runs) / 1e6:.2f} ms (worst of {len(runs)})", ""),
    ]
    steady = [r[3] for r in runs if r[3] is not None]
    if steady:
        rows.append((f"CPU of the idle window over {idle_seconds:.0f} s, caret stopped "
                     f"({CARET_STOPS_AFTER:.0f} s without input)",
                     f"{steady[0] / 1e6:.2f} ms", "0"))
    after = [r[4] for r in runs if r[4] is not None]
    if after:
        rows.append((f"  the same once an exchange has ended", f"{after[0] / 1e6:.2f} ms", "0"))
    return rows + bare_rows


def in_turns(demos, port, starts=20):
    """Each desktop program in `demos` (name: path) started `starts` times,
    in turns, on the same reader: median and mean time to shown, in ms."""
    with Xvfb() as x, tempfile.TemporaryDirectory() as config_home:
        env = x_environment(x.display, config_home)
        times = {name: [] for name in demos}
        for _ in range(starts):
            for name, path in demos.items():
                process, _, shown = shown_after([path, "--port", port], env, WINDOW_NAME)
                stop(process)
                if shown is not None:
                    times[name].append(shown * 1000)
    return {name: (median(ts), sum(ts) / len(ts), len(ts)) for name, ts in times.items() if ts}


def main():
    """window.py BIN_DIR --against OTHER_DEMO: this build's window and
    another build's, started in turns, for a change's cost at start-up."""
    import argparse
    parser = argparse.ArgumentParser(description=main.__doc__.splitlines()[0])
    parser.add_argument("bin_dir")
    parser.add_argument("--against", required=True, help="another q7265-demo to take turns with")
    parser.add_argument("--starts", type=int, default=20)
    args = parser.parse_args()
    with Simulator(args.bin_dir) as sim:
        figures_ = in_turns({"this build": f"{args.bin_dir}/q7265-demo", "the other": args.against}, sim.port,
                            args.starts)
    for name, (med, mean, n) in figures_.items():
        print(f"{name}: median {med:.1f} ms, mean {mean:.1f} ms to shown ({n} starts)")


if __name__ == "__main__":
    main()
