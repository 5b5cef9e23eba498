"""The simulated reader as a child process, for as long as a with-block runs."""

import signal
import subprocess


class Simulator:
    def __init__(self, bin_dir, *options):
        self.command = [f"{bin_dir}/q7265-sim", *options]
        self.process = None
        self.port = None

    def __enter__(self):
        self.process = subprocess.Popen(self.command, stdout=subprocess.PIPE, text=True)
        # The first line it prints is the terminal to open; it is flushed
        # only once the terminal is ready.
        self.port = self.process.stdout.readline().strip()
        if not self.port:
            self.process.kill()
            raise RuntimeError(f"{' '.join(self.command)} printed no terminal path")
        return self

    def __exit__(self, *exc):
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.process.stdout.close()
        return False
