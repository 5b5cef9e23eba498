#pragma once

#include <QString>
#include <QStringList>

#include <cstdio>

// The desktop program from start to end: opens the reader's port and shows
// the main window on it, or tells the operator why the port would not open.
// With `logPath`, each exchange is appended to that file as a JSON line.
// Runs the event loop and returns the exit status: 0 once the windows are
// closed, 1 when the port could not be opened, 2 when the log file could not.
int runDemo(const QString &portName, const QString &logPath = {}, std::FILE *diagnostics = stderr);

// The account of a port that would not open: which and why, the ports that
// do exist, and how to choose one.
QString portOpenFailureText(const QString &portName, const QString &reason, const QStringList &existingPorts);

// The serial ports of this machine, named as --port takes them.
QStringList existingPortNames();
