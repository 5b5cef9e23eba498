"""ser2net in front of simulated readers, for as long as a with-block runs:
one connection (raw or RFC 2217) per device on free loopback ports."""

import os
import socket
import subprocess
import tempfile
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Relay:
    def __init__(self, devices, kind, chardelay=False):
        self.devices = devices
        self.kind = kind            # "socket" or "rfc2217"
        self.chardelay = chardelay
        self.ports = [free_port() for _ in devices]
        self.process = None
        self.dir = None

    @property
    def urls(self):
        return [f"{self.kind}://127.0.0.1:{port}" for port in self.ports]

    def configuration(self):
        accepter = "tcp" if self.kind == "socket" else "telnet(rfc2217),tcp"
        entries = []
        for number, (device, port) in enumerate(zip(self.devices, self.ports)):
            entries.append(
                f"connection: &reader{number}\n"
                f"    accepter: {accepter},127.0.0.1,{port}\n"
                f"    connector: serialdev,{device},9600n81,local\n"
                f"    options:\n"
                f"      kickolduser: false\n"
                f"      chardelay: {'true' if self.chardelay else 'false'}\n")
        return "\n".join(entries)

    def __enter__(self):
        self.dir = tempfile.TemporaryDirectory()
        config = os.path.join(self.dir.name, "ser2net.yaml")
        with open(config, "w") as f:
            f.write(self.configuration())
        self.process = subprocess.Popen(["ser2net", "-n", "-d", "-u", "-c", config],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 5
        for port in self.ports:
            while not self._listening(port):
                if time.monotonic() > deadline or self.process.poll() is not None:
                    self.__exit__()
                    raise RuntimeError(f"ser2net is not listening on 127.0.0.1:{port}")
                time.sleep(0.01)
        return self

    @staticmethod
    def _listening(port):
        # Read from /proc rather than probed with a connection, which would
        # open the device.
        with open("/proc/net/tcp") as table:
            return any(line.split()[1].endswith(f":{port:04X}") and line.split()[3] == "0A"
                       for line in table.readlines()[1:])

    def __exit__(self, *exc):
        if self.process:
            self.process.terminate()
            try:
                self.process.wait(timeout=2)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if self.dir:
            self.dir.cleanup()
        return False
