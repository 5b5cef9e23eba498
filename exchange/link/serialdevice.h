#pragma once

#include <QString>

#include <optional>

#include <termios.h>

// A terminal device held for one link at the reader's line settings: 9600
// baud, 8N1, raw, no flow control. The modem-control lines are left alone,
// so that a pseudo-terminal, which has none, opens like a real port.
//
// No lock file is written: on a lock folder that lives on disk each one
// costs a sync, and a lock on the device itself (flock) keeps off every
// program that takes one, however it names the device. The lock files of
// programs that still keep them are honoured, and exclusive mode (TIOCEXCL)
// keeps off those that lock nothing at all.
class SerialDevice
{
public:
    SerialDevice() = default;
    ~SerialDevice();
    SerialDevice(const SerialDevice &) = delete;
    SerialDevice &operator=(const SerialDevice &) = delete;

    // Opens the device at `devicePath` (its real path, by which lock files
    // name it). Nothing once open; else why not, in the words a user reads,
    // and nothing is left changed on the device.
    std::optional<QString> open(const QString &devicePath);
    // Gives the device back as it was found: its settings, and open to others.
    void close();
    bool isOpen() const { return m_fd >= 0; }
    int descriptor() const { return m_fd; }

private:
    int m_fd = -1;
    termios m_found{};  // the settings it had when opened
};
