#pragma once

#include <QString>

#include <optional>

// A process that holds a device: by the lock file that programs of the
// older kind keep for it while it is open (LCK..NAME in the first lock
// folder that has one or may take one), or by a lock on the device itself.
struct PortLockHolder {
    qint64 pid = 0;   // the process
    QString user;     // who runs it (for a lock file, the file's owner)
    QString program;  // the process's program, else the name the lock gives

    bool operator==(const PortLockHolder &) const = default;
};

// The process whose lock file holds the device at `devicePath` (its real
// path); nothing when there is no such file, or its process has ended (a
// stale lock holds nothing: its own program takes it away on its next start).
std::optional<PortLockHolder> portLockHolder(const QString &devicePath);

// The process that holds a lock (flock) on the device itself, as programs
// that keep no lock file do; found in the system's list of locks (no file).
std::optional<PortLockHolder> deviceLockHolder(const QString &devicePath);

// What a lock that kept a device from opening means, for the port's reason:
// the process that holds it, where it is known.
QString portLockReason(const std::optional<PortLockHolder> &holder);
