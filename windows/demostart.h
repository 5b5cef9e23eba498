#pragma once

#include "tlsfiles.h"

#include <QString>

#include <cstdio>
#include <optional>

// The desktop program from start to end: opens the reader's port and shows
// the main window on it. A port that will not open does not stop it: the
// window's port row says why and offers the others. `portName` is --port;
// without it, the last port that opened, else port 1. With `logPath`, each
// exchange is appended to that file as a JSON line; `tls` is what TLS ports
// connect with. Runs the event loop and returns the exit status: 0 once the
// windows are closed, 2 when the log file could not be opened.
int runDemo(const std::optional<QString> &portName, const QString &logPath = {}, std::FILE *diagnostics = stderr,
            const TlsConfiguration &tls = {});

// Before the application object: with no session bus to be found (no
// address given and none at $XDG_RUNTIME_DIR/bus), the accessibility
// bridge's look for one would make D-Bus launch a bus of its own, a fork at
// every start for a bus that no screen reader is on. Tells D-Bus there is
// none; a session that has a bus keeps it.
void avoidSessionBusLaunch();
