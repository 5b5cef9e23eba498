#include "devicepermission.h"

#include <QFile>

#ifdef Q_OS_UNIX
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>
#endif

namespace {

#ifdef Q_OS_UNIX
bool inThisLogin(gid_t group)
{
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(size_t(std::max(count, 0)));
    if (count > 0 && ::getgroups(count, groups.data()) != count)
        return false;
    return ::getegid() == group || std::find(groups.begin(), groups.end(), group) != groups.end();
}

// Whether the group file lists this user in `entry`, joined since this
// login began.
bool listedIn(const group &entry)
{
    const passwd *user = ::getpwuid(::geteuid());
    if (!user)
        return false;
    for (char **member = entry.gr_mem; member && *member; ++member) {
        if (qstrcmp(*member, user->pw_name) == 0)
            return true;
    }
    return false;
}
#endif

}

QString permissionAdvice(const QString &devicePath)
{
#ifdef Q_OS_UNIX
    struct stat status {};
    if (::stat(QFile::encodeName(devicePath).constData(), &status) != 0 || status.st_uid == ::geteuid())
        return {};
    const group *entry = ::getgrgid(status.st_gid);
    const bool groupMayUse = (status.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP) && status.st_gid != 0 && entry;
    if (!groupMayUse) {
        const passwd *owner = ::getpwuid(status.st_uid);
        return QStringLiteral("only its owner %1 may use it; a udev rule with GROUP=\"dialout\", MODE=\"0660\" "
                              "gives it to the dialout group")
            .arg(owner ? QString::fromLocal8Bit(owner->pw_name) : QString::number(status.st_uid));
    }
    const QString name = QString::fromLocal8Bit(entry->gr_name);
    if (inThisLogin(status.st_gid))
        return {};
    if (listedIn(*entry))
        return QStringLiteral("you are in the %1 group, but this login is not yet: log in again").arg(name);
    return QStringLiteral("add yourself to the %1 group: sudo adduser $USER %1, then log in again")
        .arg(name);
#else
    Q_UNUSED(devicePath);
    return {};
#endif
}
