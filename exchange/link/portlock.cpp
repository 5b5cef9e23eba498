#include "portlock.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <pwd.h>
#include <sys/stat.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/sysmacros.h>
#endif

namespace {

#ifdef Q_OS_UNIX
// The folders programs that keep lock files look in, in the usual order;
// the lock is in the first that holds one for the device or that may be
// written.
const QStringList &lockFolders()
{
    static const QStringList folders{
        QStringLiteral("/var/lock"),       QStringLiteral("/etc/locks"), QStringLiteral("/var/spool/locks"),
        QStringLiteral("/var/spool/uucp"), QStringLiteral("/tmp"),       QStringLiteral("/var/tmp"),
        QStringLiteral("/var/lock/lockdev"), QStringLiteral("/run/lock"),
    };
    return folders;
}

QString lockFileName(const QString &devicePath)
{
    QString name = devicePath.startsWith(QStringLiteral("/dev/")) ? devicePath.mid(5) : devicePath;
    name.replace(u'/', u'_');
    return QStringLiteral("LCK..") + name;
}

std::optional<QString> lockFileOf(const QString &devicePath)
{
    const QString name = lockFileName(devicePath);
    for (const QString &folder : lockFolders()) {
        const QFileInfo folderInfo(folder);
        if (!folderInfo.isReadable())
            continue;
        const QString path = folder + u'/' + name;
        if (QFileInfo::exists(path))
            return path;
        if (folderInfo.isWritable())
            return std::nullopt;
    }
    return std::nullopt;
}

QString ownerOf(const QString &path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return {};
    // The reentrant call: ports refused on several threads at once may each
    // ask.
    passwd entry {};
    passwd *found = nullptr;
    char names[4096];
    if (::getpwuid_r(status.st_uid, &entry, names, sizeof names, &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(status.st_uid);
}

#ifdef Q_OS_LINUX
// The "MAJOR:MINOR:INODE" by which the system's list of locks names a file
// (the device numbers in hex).
QString lockListName(const QString &path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return {};
    return QStringLiteral("%1:%2:%3")
        .arg(major(status.st_dev), 2, 16, QLatin1Char('0'))
        .arg(minor(status.st_dev), 2, 16, QLatin1Char('0'))
        .arg(quint64(status.st_ino));
}
#endif

// The program a live process runs: its executable where this user may see
// it, else the short name the kernel keeps for every process.
QString programOf(qint64 pid, bool &executableSeen)
{
    const QString proc = QStringLiteral("/proc/%1/").arg(pid);
    const QString executable = QFile::symLinkTarget(proc + QStringLiteral("exe"));
    executableSeen = !executable.isEmpty();
    if (executableSeen)
        return QFileInfo(executable).fileName();
    QFile comm(proc + QStringLiteral("comm"));
    if (comm.open(QIODevice::ReadOnly))
        return QString::fromLocal8Bit(comm.readAll()).trimmed();
    return {};
}
#endif

}

std::optional<PortLockHolder> portLockHolder(const QString &devicePath)
{
#ifdef Q_OS_UNIX
    const auto path = lockFileOf(devicePath);
    if (!path)
        return std::nullopt;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // "PID\nPROGRAM\n..." (one line a field), or the older "      PID PROGRAM
    // USER\n" of terminal programs, or the number alone.
    const QList<QByteArray> lines = file.read(4096).split('\n');
    const QList<QByteArray> first = lines.value(0).simplified().split(' ');
    bool isNumber = false;
    const qint64 pid = first.value(0).toLongLong(&isNumber);
    if (!isNumber || pid <= 0)
        return std::nullopt;
    const QString lockProgram = QString::fromLocal8Bit(first.size() > 1 ? first.at(1) : lines.value(1).trimmed());

    // Dead, or its number taken since by another program: stale either way,
    // as the programs that keep such files hold it too.
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        return std::nullopt;
    bool executableSeen = false;
    PortLockHolder holder;
    holder.pid = pid;
    holder.user = ownerOf(*path);
    holder.program = programOf(pid, executableSeen);
    if (executableSeen && !lockProgram.isEmpty() && holder.program != QFileInfo(lockProgram).fileName())
        return std::nullopt;
    if (holder.program.isEmpty())
        holder.program = lockProgram;
    return holder;
#else
    Q_UNUSED(devicePath);
    return std::nullopt;
#endif
}

std::optional<PortLockHolder> deviceLockHolder(const QString &devicePath)
{
#ifdef Q_OS_LINUX
    const QString name = lockListName(devicePath);
    QFile locks(QStringLiteral("/proc/locks"));
    if (name.isEmpty() || !locks.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    // Lines of "1: FLOCK  ADVISORY  WRITE 1234 00:05:1034 0 EOF"; a waiter's
    // has "->" after the number. Read whole: a file of /proc has no size,
    // so a reading line by line would find it at its end at once.
    const QList<QByteArray> lines = locks.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const QStringList fields = QString::fromLatin1(line).simplified().split(u' ');
        if (fields.size() < 6 || fields.at(1) != QStringLiteral("FLOCK") || fields.at(5) != name)
            continue;
        bool isNumber = false;
        const qint64 pid = fields.at(4).toLongLong(&isNumber);
        if (!isNumber || pid <= 0)
            return std::nullopt;
        PortLockHolder holder;
        holder.pid = pid;
        holder.user = ownerOf(QStringLiteral("/proc/%1").arg(pid));
        bool executableSeen = false;
        holder.program = programOf(pid, executableSeen);
        return holder;
    }
    return std::nullopt;
#else
    Q_UNUSED(devicePath);
    return std::nullopt;
#endif
}

QString portLockReason(const std::optional<PortLockHolder> &holder)
{
    if (!holder)
        return QStringLiteral("another program is using it");
    const QString program = holder->program.isEmpty() ? QString() : holder->program + QStringLiteral(", ");
    return QStringLiteral("another program is using it: %1process %2 (%3)")
        .arg(program, QString::number(holder->pid), holder->user);
}
