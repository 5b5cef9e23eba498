/*
 * Checks, makes and removes the symlink that leads to a simulated reader's terminal. linkRefusal
 * has to be asked first, because pointLink replaces a link or file at the path without looking at
 * it. removeOwnLink compares the target once more, as the path may have changed hands since.
 */
#include "terminallink.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString targetOf(const QString &linkPath)
{
    QByteArray target(4096, Qt::Uninitialized);
    const ssize_t n = ::readlink(QFile::encodeName(linkPath).constData(), target.data(), target.size());
    // readlink writes no terminating zero, so n alone says where the target ends.
    return n < 0 ? QString() : QFile::decodeName(target.first(n));
}

}

std::optional<QString> linkRefusal(const QString &linkPath, const QString &ownTerminal)
{
    struct stat status {};
    // lstat looks at the link itself; stat would report ENOENT for a link whose terminal is gone.
    // A missing parent folder gives ENOENT too, and is left for pointLink to report.
    if (::lstat(QFile::encodeName(linkPath).constData(), &status) != 0) {
        if (errno == ENOENT)
            return std::nullopt;
        return QStringLiteral("cannot link %1: %2").arg(linkPath, qt_error_string(errno));
    }
    if (!S_ISLNK(status.st_mode)) {
        return QStringLiteral("%1 exists and is not a link this program made; it is left as it is: "
                              "give --link a path that does not exist")
            .arg(linkPath);
    }
    const QString target = targetOf(linkPath);
    // Comes before the check for existence, since this reader's own terminal may still be there.
    if (!ownTerminal.isEmpty() && target == ownTerminal)
        return std::nullopt;
    if (!target.startsWith(QStringLiteral("/dev/pts/"))) {
        return QStringLiteral("%1 links to %2, not to a simulated reader's terminal; it is left as it is")
            .arg(linkPath, target);
    }
    if (QFileInfo::exists(target)) {
        return QStringLiteral("%1 links to %2, a terminal in use: another simulated reader serves it")
            .arg(linkPath, target);
    }
    return std::nullopt;
}

std::optional<QString> pointLink(const QString &linkPath, const QString &terminal)
{
    // Named for this process, so that no file of anyone else's is in the way.
    const QByteArray temporary =
        QFile::encodeName(QStringLiteral("%1.%2.new").arg(linkPath).arg(QCoreApplication::applicationPid()));
    const QByteArray target = QFile::encodeName(terminal);
    if (::symlink(target.constData(), temporary.constData()) != 0)
        return QStringLiteral("cannot link %1 to %2: %3").arg(linkPath, terminal, qt_error_string(errno));
    if (::rename(temporary.constData(), QFile::encodeName(linkPath).constData()) != 0) {
        // unlink may overwrite errno, so the reason is kept first.
        const int error = errno;
        ::unlink(temporary.constData());
        return QStringLiteral("cannot link %1 to %2: %3").arg(linkPath, terminal, qt_error_string(error));
    }
    return std::nullopt;
}

void removeOwnLink(const QString &linkPath, const QString &terminal)
{
    // An unreadable link gives an empty target, which must not match an empty terminal.
    if (!terminal.isEmpty() && targetOf(linkPath) == terminal)
        ::unlink(QFile::encodeName(linkPath).constData());
}
