"""Figures of q7265-send running one script on many readers at once: 200
paced simulated readers against one alone, 32 readers behind one ser2net,
and the resident memory of a long --repeat run."""

import contextlib
import datetime
import json
import os
import statistics
import subprocess
import tempfile
import time

import measure
from relay import Relay
from simulator import Simulator

DEFAULT_REQUEST = "0800030140"
DEFAULT_REPLY = "010900030140004AB5"


def script_file(directory, requests):
    path = os.path.join(directory, "script")
    with open(path, "w") as f:
        f.write((DEFAULT_REQUEST + "\n") * requests)
    return path


def send_command(bin_dir, ports, *options):
    command = [f"{bin_dir}/q7265-send"]
    for port in ports:
        command += ["--port", port]
    return command + list(options)


def lines_by_port(stdout, ports):
    """Each port's outcome lines, in order; with one port there is no prefix."""
    if len(ports) == 1:
        return {ports[0]: stdout.splitlines()}
    lines = {port: [] for port in ports}
    for line in stdout.splitlines():
        port, _, text = line.partition("\t")
        lines.setdefault(port, []).append(text)
    return lines


def all_right(run, ports, count):
    by_port = lines_by_port(run.stdout, ports)
    return sum(1 for port in ports if by_port.get(port) == [DEFAULT_REPLY] * count)


def timed_json_run(command):
    """A --json run and where its time went: how long after the process
    started the last port's first exchange began, and the mean exchange
    after each port's first (the first of a port opened early also waits
    while the later ports open)."""
    started = time.time()
    run = measure.run(command)
    firsts, later = {}, []
    for line in run.stdout.splitlines():
        record = json.loads(line)
        if record["port"] in firsts:
            later.append(record["ms"])
        else:
            firsts[record["port"]] = datetime.datetime.fromisoformat(record["time"].replace("Z", "+00:00"))
    last_first = max(firsts.values()).timestamp() - started
    return last_first, statistics.mean(later)


def beside_others(bin_dir, ports, script, longer):
    """One reader's run while all the others run in a second process: what
    the machine (the simulators, the other users) adds, without sharing an
    event loop."""
    others = subprocess.Popen(send_command(bin_dir, ports[1:], "--script", longer), stdout=subprocess.DEVNULL)
    try:
        time.sleep(0.5)   # past the opening of the ports
        return timed_json_run(send_command(bin_dir, ports[:1], "--script", script, "--json"))
    finally:
        others.wait()


def lock_directory():
    """Where Qt puts the ports' lock files, and the file system under it: each
    lock file is synced to disk as the port opens, which costs nothing on a
    tmpfs and a disk write elsewhere."""
    path = os.path.realpath("/var/lock")
    best = ("", "?")
    with open("/proc/mounts") as mounts:
        for line in mounts:
            fields = line.split()
            point = fields[1]
            if (path == point or path.startswith(point.rstrip("/") + "/")) and len(point) >= len(best[0]):
                best = (point, fields[2])
    return path, best[1]


def paced_many_figures(bin_dir, readers, count, repeat):
    with contextlib.ExitStack() as stack, tempfile.TemporaryDirectory() as directory:
        sims = [stack.enter_context(Simulator(bin_dir, "--paced")) for _ in range(readers)]
        ports = [s.port for s in sims]
        script = script_file(directory, count)
        empty = os.path.join(directory, "empty")
        open(empty, "w").close()
        alone, many, alone_empty, many_empty, own_dispatcher = [], [], [], [], []
        alone_timed, many_timed, beside_timed = [], [], []
        longer = os.path.join(directory, "longer")
        with open(longer, "w") as f:
            f.write((DEFAULT_REQUEST + "\n") * (count * 3))
        for _ in range(repeat):
            alone.append(measure.run(send_command(bin_dir, ports[:1], "--script", script)))
            many.append(measure.run(send_command(bin_dir, ports, "--script", script)))
            alone_empty.append(measure.run(send_command(bin_dir, ports[:1], "--script", empty)))
            many_empty.append(measure.run(send_command(bin_dir, ports, "--script", empty)))
            own_dispatcher.append(measure.run(["env", "QT_NO_GLIB=1"] + send_command(bin_dir, ports, "--script", script)))
            alone_timed.append(timed_json_run(send_command(bin_dir, ports[:1], "--script", script, "--json")))
            many_timed.append(timed_json_run(send_command(bin_dir, ports, "--script", script, "--json")))
            beside_timed.append(beside_others(bin_dir, ports, script, longer))
    right = min(all_right(r, ports, count) for r in many)
    alone_wall = measure.median([r.wall for r in alone])
    many_wall = measure.median([r.wall for r in many])
    alone_open = measure.median([r.wall for r in alone_empty])
    many_open = measure.median([r.wall for r in many_empty])
    alone_cpu = (measure.median([r.cpu for r in alone]) - measure.median([r.cpu for r in alone_empty])) / count
    many_cpu = (measure.median([r.cpu for r in many]) - measure.median([r.cpu for r in many_empty])) / (count * readers)
    whole_alone = measure.median([r.cpu for r in alone]) / count
    whole_many = measure.median([r.cpu for r in many]) / (count * readers)
    own_wall = measure.median([r.wall for r in own_dispatcher])
    last_first = measure.median([t[0] for t in many_timed])
    later_many = measure.median([t[1] for t in many_timed])
    later_alone = measure.median([t[1] for t in alone_timed])
    later_beside = measure.median([t[1] for t in beside_timed])
    lock_path, lock_fs = lock_directory()
    return [
        (f"{readers} paced readers, {count} requests each, at once: wall time", f"{many_wall:.3f} s", ""),
        (f"  one paced reader alone, the same script", f"{alone_wall:.3f} s", ""),
        (f"  {readers} at once / one alone, wall time", f"{many_wall / alone_wall:.3f}", "<= 1.05"),
        (f"  the same with start-up and opening the ports taken out ({many_open:.3f} vs {alone_open:.3f} s)",
         f"{(many_wall - many_open) / (alone_wall - alone_open):.3f}", ""),
        (f"  CPU per exchange, {readers} at once / one alone (opening the ports taken out)",
         f"{many_cpu / alone_cpu:.3f} ({many_cpu * 1e3:.4f} vs {alone_cpu * 1e3:.4f} ms)", "<= 1.5"),
        (f"  the same, whole process", f"{whole_many / whole_alone:.3f} ({whole_many * 1e3:.4f} vs "
                                       f"{whole_alone * 1e3:.4f} ms)", ""),
        (f"  the last port's first exchange began, after the start", f"{last_first:.3f} s", ""),
        (f"  ports' lock files (synced at each open)", f"{lock_path} on {lock_fs}", ""),
        (f"  mean exchange after each port's first, {readers} at once vs one alone",
         f"{later_many:.2f} vs {later_alone:.2f} ms", ""),
        (f"  the same for one reader in a process of its own while the other {readers - 1} run in another",
         f"{later_beside:.2f} ms", ""),
        (f"  wall time / one alone, Qt's own event dispatcher (QT_NO_GLIB=1)", f"{own_wall / alone_wall:.3f}", ""),
        (f"  ports with every line right", f"{right} of {readers}", f"{readers} of {readers}"),
    ]


def slowest_mean_ms(stdout):
    """The mean exchange time of the slowest port, from the JSON records."""
    times = {}
    for line in stdout.splitlines():
        record = json.loads(line)
        times.setdefault(record["port"], []).append(record["ms"])
    return max(sum(t) / len(t) for t in times.values())


def relay_many_figures(bin_dir, readers, count):
    rows = []
    with contextlib.ExitStack() as stack, tempfile.TemporaryDirectory() as directory:
        sims = [stack.enter_context(Simulator(bin_dir)) for _ in range(readers)]
        script = script_file(directory, count)
        for kind in ("socket", "rfc2217"):
            with Relay([s.port for s in sims], kind) as relay:
                ports = relay.urls
                alone = measure.run(send_command(bin_dir, ports[:1], "--script", script))
                alone_json = measure.run(send_command(bin_dir, ports[:1], "--script", script, "--json"))
                many = measure.run(send_command(bin_dir, ports, "--script", script))
                many_json = measure.run(send_command(bin_dir, ports, "--script", script, "--json"))
            rows += [
                (f"{readers} readers behind one ser2net ({kind}://), one q7265-send: ports with every line right",
                 f"{all_right(many, ports, count)} of {readers}", f"{readers} of {readers}"),
                (f"  slowest port's mean exchange vs one reader alone",
                 f"{slowest_mean_ms(many_json.stdout):.3f} vs {slowest_mean_ms(alone_json.stdout):.3f} ms", ""),
                (f"  whole run per request and port vs one reader alone",
                 f"{many.wall / count * 1000:.3f} vs {alone.wall / count * 1000:.3f} ms", ""),
            ]
    return rows


def repeat_memory_figures(bin_dir, rounds):
    """Resident memory of one --repeat run after 1,000 and after `rounds`
    requests, read while it runs (summary and JUnit report kept too)."""
    with Simulator(bin_dir) as sim, tempfile.TemporaryDirectory() as directory:
        command = send_command(bin_dir, [sim.port], "--gap", "0", "--repeat", str(rounds + 1000), "--summary",
                               "--junit", os.path.join(directory, "report.xml"), DEFAULT_REQUEST)
        process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        figures = {}
        for number in range(1, rounds + 1):
            if not process.stdout.readline():
                break
            if number in (1000, rounds):
                figures[number] = (measure.rss_kib(process.pid), measure.status_kib(process.pid, "VmHWM"))
        process.kill()
        process.wait()
    if len(figures) < 2:
        return [("--repeat run's resident memory", "the run ended early", "")]
    (rss_few, peak_few), (rss_many, peak_many) = figures[1000], figures[rounds]
    return [(f"--repeat run, resident memory after 1,000 vs {rounds:,} requests (most so far)",
             f"{rss_few / 1024:.1f} vs {rss_many / 1024:.1f} MiB ({peak_few / 1024:.1f} vs {peak_many / 1024:.1f})",
             "within 1 MiB")]


def figures(bin_dir, repeat=3):
    rows = paced_many_figures(bin_dir, 200, 50, repeat)
    if subprocess.run(["sh", "-c", "command -v ser2net"], stdout=subprocess.DEVNULL).returncode == 0:
        rows += relay_many_figures(bin_dir, 32, 500)
    else:
        rows.append(("readers behind one ser2net", "ser2net not installed", ""))
    return rows + repeat_memory_figures(bin_dir, 100_000)
