#include "displaycheck.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtGlobal>

namespace {

// Qt's own options with a value, and those without, as its application
// objects take them: one dash or two.
const QStringList valueOptions{
    QStringLiteral("platform"), QStringLiteral("platformpluginpath"), QStringLiteral("platformtheme"),
    QStringLiteral("plugin"), QStringLiteral("qwindowgeometry"), QStringLiteral("geometry"),
    QStringLiteral("qwindowtitle"), QStringLiteral("title"), QStringLiteral("qwindowicon"), QStringLiteral("icon"),
    QStringLiteral("display"), QStringLiteral("name"), QStringLiteral("session"), QStringLiteral("style"),
    QStringLiteral("stylesheet"),
};
const QStringList flagOptions{
    QStringLiteral("reverse"), QStringLiteral("widgetcount"), QStringLiteral("nograb"), QStringLiteral("dograb"),
    QStringLiteral("sync"),
};

QString optionName(const QString &argument)
{
    if (argument.startsWith(QStringLiteral("--")))
        return argument.mid(2);
    if (argument.startsWith(u'-'))
        return argument.mid(1);
    return {};
}

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
// The value of Qt's option `name`, the last one given.
std::optional<QString> windowSystemOption(const QStringList &arguments, const QString &name)
{
    std::optional<QString> value;
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (optionName(arguments.at(i)) == name)
            value = arguments.at(i + 1);
    }
    return value;
}

// For a display on this machine (":N" or ":N.S"), whether its X server's
// socket is there, in the file system or in the abstract name space, as
// the X library looks for it; a display elsewhere (HOST:N) may be there.
// A DISPLAY left from a session that has gone (a terminal multiplexer
// attached again) would have Qt abort.
bool localXServerAnswers(const QString &display)
{
    static const QRegularExpression local(QStringLiteral("^(unix)?:([0-9]+)(\\.[0-9]+)?$"));
    const QRegularExpressionMatch match = local.match(display);
    if (!match.hasMatch())
        return true;
    const QString socket = QStringLiteral("/tmp/.X11-unix/X") + match.captured(2);
    if (QFileInfo::exists(socket))
        return true;
    QFile sockets(QStringLiteral("/proc/net/unix"));
    if (!sockets.open(QIODevice::ReadOnly))
        return true;
    // Read whole: a file of /proc has no size to read up to. A list without
    // its heading is one this process may not see, not one without the server.
    const QByteArray listed = sockets.readAll();
    if (!listed.contains("Path"))
        return true;
    return listed.contains(" @" + QFile::encodeName(socket) + '\n');
}

// The platforms that draw on a display server; "wayland;xcb" tries each.
bool needsDisplay(const QString &platforms)
{
    for (const QString &platform : platforms.split(u';', Qt::SkipEmptyParts)) {
        const QString name = platform.section(u':', 0, 0);
        if (name != QStringLiteral("xcb") && !name.startsWith(QStringLiteral("wayland")))
            return false;
    }
    return true;
}
#endif

}

std::optional<QString> missingDisplay(const QStringList &arguments)
{
#if !defined(Q_OS_UNIX) || defined(Q_OS_DARWIN)
    // The desktop's own platform needs no display server there.
    Q_UNUSED(arguments);
    return std::nullopt;
#else
    const QString platform =
        windowSystemOption(arguments, QStringLiteral("platform")).value_or(qEnvironmentVariable("QT_QPA_PLATFORM"));
    if (!needsDisplay(platform))
        return std::nullopt;
    const QString advice = QStringLiteral("start it on the desktop, or set QT_QPA_PLATFORM=offscreen to run it without one");
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || windowSystemOption(arguments, QStringLiteral("display")))
        return std::nullopt;
    const QString display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty())
        return QStringLiteral("no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set): %1").arg(advice);
    if (!localXServerAnswers(display)) {
        return QStringLiteral("no display to show the window on (no X server is there for DISPLAY=%1, and "
                              "WAYLAND_DISPLAY is not set): %2")
            .arg(display, advice);
    }
    return std::nullopt;
#endif
}

QStringList withoutWindowSystemOptions(const QStringList &arguments)
{
    QStringList kept;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString name = i == 0 ? QString() : optionName(arguments.at(i));
        if (valueOptions.contains(name) && i + 1 < arguments.size())
            ++i;
        else if (!flagOptions.contains(name))
            kept.append(arguments.at(i));
    }
    return kept;
}
