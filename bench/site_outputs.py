"""Figures of the outputs across a site: the cost per exchange of --mqtt
and of --metrics-listen against none, taken in turns on the same simulated
reader with a real Mosquitto on loopback; the time from a broker's return
to an empty spool of 10,000 records; and, as root, the time to list 50
ports advertised by mDNS (in network namespaces, by site/tests/mdns/run.sh)."""

import os
import pwd
import shutil
import socket
import subprocess
import tempfile
import time

import measure
from simulator import Simulator

REQUEST = "0800030140"
REPLY = "010900030140004AB5"
HERE = os.path.dirname(os.path.abspath(__file__))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Broker:
    """Mosquitto on a free loopback port for as long as a with-block runs."""

    def __init__(self, port=None):
        self.port = port or free_port()
        self.folder = tempfile.mkdtemp(prefix="s27-bench-broker.")
        self.process = None

    def __enter__(self):
        config = os.path.join(self.folder, "mosquitto.conf")
        with open(config, "w") as f:
            f.write(f"listener {self.port} 127.0.0.1\nallow_anonymous true\n"
                    f"user {pwd.getpwuid(os.getuid()).pw_name}\n")
        self.process = subprocess.Popen(["mosquitto", "-c", config], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=0.2).close()
                return self
            except OSError:
                time.sleep(0.02)
        raise RuntimeError("mosquitto did not listen")

    def __exit__(self, *exc):
        self.process.terminate()
        self.process.wait(timeout=10)
        shutil.rmtree(self.folder, ignore_errors=True)
        return False


def spool_files(state):
    total = 0
    for root, _, files in os.walk(os.path.join(state, "q7265", "spool")):
        total += sum(1 for name in files if name.endswith(".msg"))
    return total


def cost_figures(bin_dir, count, repeat, paced=False):
    """Per exchange with each output against none, start-up taken out: on
    the pseudo-terminal as fast as it goes (--gap 0), or paced at 9600
    baud with the default gap, as on a real line."""
    stdin = (REQUEST + "\n") * count
    state = tempfile.mkdtemp(prefix="s27-bench-state.")
    os.environ["XDG_STATE_HOME"] = state
    try:
        with Simulator(bin_dir, *(["--paced"] if paced else [])) as sim, Broker() as broker:
            base = [f"{bin_dir}/q7265-send", "--port", sim.port] + ([] if paced else ["--gap", "0"])
            mqtt = base + ["--mqtt", f"mqtt://127.0.0.1:{broker.port}/bench", "--station", "bench"]
            listen = base + ["--metrics-listen", f"127.0.0.1:{free_port()}"]

            def timed(command, text):
                run = measure.run(command, text)
                good = sum(1 for line in run.stdout.splitlines() if line == REPLY)
                if text and good != count:
                    print(f"  note: {command[4:]}: {good} of {count} replies", flush=True)
                return run

            walls = [[] for _ in range(6)]
            for _ in range(repeat):
                for i, (command, text) in enumerate([(base, stdin), (mqtt, stdin), (listen, stdin),
                                                     (base, ""), (mqtt, ""), (listen, "")]):
                    walls[i].append(timed(command, text).wall)
            none, with_mqtt, with_listen, none_empty, mqtt_empty, listen_empty = [measure.median(w) for w in walls]
    finally:
        del os.environ["XDG_STATE_HOME"]
        shutil.rmtree(state, ignore_errors=True)
    per = lambda wall, empty: (wall - empty) / count * 1000
    none_ms, mqtt_ms, listen_ms = per(none, none_empty), per(with_mqtt, mqtt_empty), per(with_listen, listen_empty)
    what = f"{count} paced at 9600 baud, default gap" if paced else f"batch of {count} with --gap 0"
    return [
        (f"{what}, per exchange, start-up taken out: no site output", f"{none_ms:.4f} ms", ""),
        ("  with --mqtt (every record at the broker before the run ends) / none",
         f"{mqtt_ms / none_ms:.3f} ({mqtt_ms:.4f} ms)", "< 1.02"),
        ("  with --metrics-listen / none", f"{listen_ms / none_ms:.3f} ({listen_ms:.4f} ms)", "< 1.02"),
    ]


def drain_figures(bin_dir, records=10_000):
    state = tempfile.mkdtemp(prefix="s27-bench-state.")
    env = dict(os.environ, XDG_STATE_HOME=state)
    port = free_port()
    try:
        with Simulator(bin_dir) as sim:
            # No broker yet: every record waits in the spool while the run
            # goes on, and the run then waits for the broker.
            send = subprocess.Popen([f"{bin_dir}/q7265-send", "--port", sim.port, "--gap", "0", "--repeat",
                                     str(records), "--mqtt", f"mqtt://127.0.0.1:{port}/bench", "--station", "bench",
                                     "--mqtt-linger", "120", REQUEST],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
            deadline = time.monotonic() + 60
            while spool_files(state) < records + 1 and time.monotonic() < deadline:
                time.sleep(0.01)
            spooled = spool_files(state)
            with Broker(port):
                back = time.monotonic()
                first = None
                while time.monotonic() < back + 120:
                    left = spool_files(state)
                    if first is None and left < spooled:
                        first = time.monotonic() - back
                    if left == 0:
                        break
                    time.sleep(0.005)
                empty = time.monotonic() - back
                send.wait(timeout=30)
    finally:
        shutil.rmtree(state, ignore_errors=True)
    return [
        (f"{spooled} spooled records: from the broker's return to the spool empty", f"{empty:.2f} s",
         ""),
        ("  of which until the first was acknowledged (the client's reconnection back-off)",
         f"{first if first is not None else float('nan'):.2f} s", ""),
        ("  the rest, per record", f"{(empty - (first or 0)) / max(spooled, 1) * 1e6:.0f} us", ""),
    ]


def mdns_figures(bin_dir):
    script = os.path.join(HERE, "..", "site", "tests", "mdns", "run.sh")
    if os.getuid() != 0:
        return [("50 ports advertised by mDNS: time to list them", "not measured: needs root", "")]
    run = subprocess.run([script, os.path.dirname(bin_dir), "--bench", "50"], capture_output=True, text=True,
                         timeout=300)
    rows = []
    for line in run.stdout.splitlines():
        if line.startswith("FIGURE "):
            name, value = line[len("FIGURE "):].split("\t")
            rows.append((name, value, "within 2 s" if "list" in name else ""))
    return rows or [("50 ports advertised by mDNS", "not measured: " + (run.stdout + run.stderr).strip()[-200:], "")]


def figures(bin_dir, count=2000, repeat=5):
    if shutil.which("mosquitto") is None:
        return [("outputs across a site", "not measured: mosquitto is not installed", "")]
    return (cost_figures(bin_dir, count, repeat) + cost_figures(bin_dir, 200, 3, paced=True) + drain_figures(bin_dir)
            + mdns_figures(bin_dir))
