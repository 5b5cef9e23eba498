#pragma once

#include <QString>

class QSerialPort;

namespace ReaderPort {

// "Port 1" of the reader's documentation, as this platform names it.
QString defaultName();

// Opens `port` (its name already set) at 9600 baud, no parity, 8 data bits,
// 1 stop bit, no flow control. The modem-control lines are left alone, so a
// pseudo-terminal, which has none, opens like a real port.
bool open(QSerialPort &port);

}
