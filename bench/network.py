"""Figures through ser2net: q7265-send beside pyserial's socket:// and
rfc2217:// handlers on the same relay, ser2net's chardelay, 32 readers
behind one relay served by 32 q7265-send processes at once, TLS against
plain TCP, and how long a partition takes to show as a failed link."""

import concurrent.futures
import contextlib
import os
import re
import subprocess
import tempfile

import measure
from relay import Relay
from simulator import Simulator

DEFAULT_REQUEST = "0800030140"
DEFAULT_FRAME = "0108000301404BB4"
DEFAULT_REPLY = "010900030140004AB5"
HERE = os.path.dirname(os.path.abspath(__file__))


def send_run(bin_dir, url, count):
    # --gap 0, as pyserial keeps no quiet before a frame: the transports side by side.
    return measure.run([f"{bin_dir}/q7265-send", "--gap", "0", "--port", url], (DEFAULT_REQUEST + "\n") * count)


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


class TlsRelay(Relay):
    """The same relay inside TLS, with a certificate for 127.0.0.1 made for the run."""

    def __init__(self, devices, kind, certificates):
        super().__init__(devices, kind)
        self.certificates = certificates

    @property
    def urls(self):
        scheme = "tls" if self.kind == "socket" else "rfc2217+tls"
        return [f"{scheme}://127.0.0.1:{port}" for port in self.ports]

    def configuration(self):
        ssl = f"ssl(key={self.certificates}/server.key,cert={self.certificates}/server.crt)"
        plain = "tcp" if self.kind == "socket" else "telnet(rfc2217),tcp"
        return super().configuration().replace(f"accepter: {plain},", f"accepter: {plain.replace('tcp', ssl + ',tcp')},")


def make_certificates(folder):
    def openssl(*arguments):
        subprocess.run(["openssl", *arguments], cwd=folder, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", "ca.key", "-out", "ca.crt", "-days", "2", "-subj", "/CN=bench-ca")
    with open(os.path.join(folder, "server.ext"), "w") as ext:
        ext.write("subjectAltName=IP:127.0.0.1\n")
    openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=bench-relay")
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial",
            "-out", "server.crt", "-days", "2", "-extfile", "server.ext")


def tls_figures(bin_dir, count, repeat):
    rows = []
    with tempfile.TemporaryDirectory() as certificates:
        make_certificates(certificates)
        ca = ["--ca", os.path.join(certificates, "ca.crt")]
        for kind in ("socket", "rfc2217"):
            figures = {}
            for tls in (False, True):
                with Simulator(bin_dir) as sim, \
                        (TlsRelay([sim.port], kind, certificates) if tls else Relay([sim.port], kind)) as relay:
                    url = relay.urls[0]
                    # --gap 0: the transport alone, not the quiet kept before each frame.
                    runs = [measure.run([f"{bin_dir}/q7265-send", "--gap", "0", "--port", url] + (ca if tls else []),
                                        (DEFAULT_REQUEST + "\n") * count) for _ in range(repeat)]
                    once = [measure.run([f"{bin_dir}/q7265-send", "--port", url] + (ca if tls else []),
                                        DEFAULT_REQUEST + "\n") for _ in range(repeat)]
                bad = [r for r in runs if not good(r, count)]
                figures[tls] = (per_exchange(runs, count), measure.median([r.wall for r in once]) * 1000, len(bad))
            scheme = "tls" if kind == "socket" else "rfc2217+tls"
            for tls, label in ((False, f"{kind}://"), (True, f"{scheme}://")):
                each, first, bad = figures[tls]
                note = f" ({bad} runs with wrong lines)" if bad else ""
                rows.append((f"{label} via ser2net: per exchange, {count} in one run, --gap 0", f"{each:.3f} ms{note}", ""))
                rows.append((f"{label} via ser2net: one exchange, program start to end", f"{first:.1f} ms", ""))
            rows.append((f"{scheme}:// / {kind}:// per exchange", f"{figures[True][0] / figures[False][0]:.2f}", ""))
    return rows


def partition_figures(bin_dir):
    """The link state failing after a partition, from the namespace tests'
    own measurement (a window's port row follows the same signal)."""
    build = os.path.dirname(os.path.abspath(bin_dir))
    script = os.path.join(HERE, "..", "exchange", "link", "tests", "netns", "run.sh")
    if os.geteuid() != 0:
        return [("partition to link failed", "needs root for network namespaces", "")]
    done = subprocess.run([script, build, "deadLinkNoticedAndBack"], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, env={**os.environ, "CI": ""})
    rows = []
    for case, seconds in re.findall(r"deadLinkNoticedAndBack\((.*?)\) dead link noticed ([0-9.]+) s", done.stdout):
        rows.append((f"partition to link failed, {case}", f"{seconds} s", "<= 15 s"))
    return rows or [("partition to link failed", "not measured: " + done.stdout.strip().splitlines()[-1], "")]


def figures(bin_dir, count=500, repeat=3):
    if subprocess.run(["sh", "-c", "command -v ser2net"], stdout=subprocess.DEVNULL).returncode != 0:
        return [("through ser2net", "ser2net not installed", "")]
    return (relay_figures(bin_dir, count, repeat) + scale_figures(bin_dir, 32, count)
            + tls_figures(bin_dir, count, repeat) + partition_figures(bin_dir))
