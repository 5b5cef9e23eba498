#pragma once

#include <QString>

#include <optional>

// The lock file Qt's serial port keeps for a device while it is open
// (LCK..NAME in the first lock folder that has one or may take one), read
// to say who holds the device when it will not open for a lock.
struct PortLockHolder {
    QString file;     // the lock file's path
    qint64 pid = 0;   // the process written in it
    QString user;     // the file's owner
    QString program;  // the process's program, else the name the lock gives
    bool ended = false;  // the process is gone: the lock is stale

    bool operator==(const PortLockHolder &) const = default;
};

// The lock of the device at `devicePath` (its real path), when there is one.
std::optional<PortLockHolder> portLockHolder(const QString &devicePath);

// The process that holds a lock (flock) on the device itself, as programs
// that keep no lock file do; found in the system's list of locks (no file).
std::optional<PortLockHolder> deviceLockHolder(const QString &devicePath);

// What a lock that kept a device from opening means, for the port's reason:
// a stale one by its file, owner and what to do; a live one by its process.
QString portLockReason(const std::optional<PortLockHolder> &holder);
