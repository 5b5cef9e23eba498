#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Qt ends a program whose window system cannot be reached with an abort
// (status 134, "Reinstalling the application may fix this problem"); these
// see it coming, before the application object is made.

// Why the window cannot be shown, when the platform Qt is to load (-platform,
// else QT_QPA_PLATFORM, else the desktop's own) needs a display and none is
// named (DISPLAY, WAYLAND_DISPLAY, -display); nothing when one may be there.
std::optional<QString> missingDisplay(const QStringList &arguments);

// The arguments as the program's own parser sees them once Qt's window
// system has taken its own options (-platform NAME, -style NAME, -reverse...).
QStringList withoutWindowSystemOptions(const QStringList &arguments);
