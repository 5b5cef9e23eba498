"""The plain pyserial loop q7265-send is compared with: the same exchanges,
done the obvious way. Usage: pyserial_loop.py PORT COUNT REQUEST_FRAME_HEX.
Prints one line per reply: its bytes as hex."""

import sys

import serial

port, count, frame = sys.argv[1], int(sys.argv[2]), bytes.fromhex(sys.argv[3])
line = serial.serial_for_url(port, 9600, timeout=5)
for _ in range(count):
    line.reset_input_buffer()
    line.write(frame)
    header = line.read(6)
    length = header[1] + (header[2] & 0x0F) * 256 if len(header) >= 3 else 0
    body = line.read(length - 6) if length > 6 else b""
    print((header + body).hex().upper())
