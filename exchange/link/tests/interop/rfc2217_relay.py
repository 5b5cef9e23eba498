#!/usr/bin/python3
"""pyserial's RFC 2217 port manager in front of a pseudo-terminal.

Usage: rfc2217_relay.py DEVICE PORT

As pyserial's own example server does it, one client at a time, the next
waiting in the listen queue; but a pseudo-terminal has no modem lines, so
setting or reading them is left out here where the example would fail.
The line opens at 1200 baud 8N2 with hardware flow control, as a device
left so by its last user (a pseudo-terminal keeps no parity and no data
size but 8): only the client's settings make it 9600 8N1.
Prints "listening" once the port takes connections.
"""

import socket
import sys
import threading

import serial
import serial.rfc2217


class TerminalWithoutModemLines(serial.Serial):
    def _update_rts_state(self):
        pass

    def _update_dtr_state(self):
        pass

    def _update_break_state(self):
        pass

    @property
    def cts(self):
        return False

    @property
    def dsr(self):
        return False

    @property
    def ri(self):
        return False

    @property
    def cd(self):
        return False


def serve(device, client):
    line = TerminalWithoutModemLines(device, baudrate=1200, stopbits=2, rtscts=True,
                                     timeout=0.2)
    lock = threading.Lock()

    class Connection:
        def write(self, data):
            with lock:
                client.sendall(data)

    manager = serial.rfc2217.PortManager(line, Connection())
    alive = [True]

    def from_line():
        while alive[0]:
            try:
                data = line.read(line.in_waiting or 1)
                if data:
                    Connection().write(b"".join(manager.escape(data)))
            except (OSError, serial.SerialException):
                break
        alive[0] = False

    reader = threading.Thread(target=from_line, daemon=True)
    reader.start()
    try:
        while alive[0]:
            data = client.recv(1024)
            if not data:
                break
            line.write(b"".join(manager.filter(data)))
    except OSError:
        pass
    alive[0] = False
    reader.join()
    line.close()
    client.close()


def main():
    device, port = sys.argv[1], int(sys.argv[2])
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", port))
    server.listen(1)
    print("listening", flush=True)
    while True:
        client, _ = server.accept()
        client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        serve(device, client)


if __name__ == "__main__":
    main()
