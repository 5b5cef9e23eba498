/*
 * Turns a device file's owner, group and mode into one line of advice for a user who may not open
 * it. permissionAdvice() stats the path, asks GroupEntry for the device's group, then compares
 * that group with those of the running process and looks for the user in its member list. An empty
 * string means there is nothing to suggest, also when stat() fails.
 */
#include "devicepermission.h"

#include <QFile>

#ifdef Q_OS_UNIX
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <optional>
#include <vector>
#endif

namespace {

#ifdef Q_OS_UNIX
// The reentrant look-ups, since ports refused on several threads at once may
// each ask; a group's member list can outgrow any fixed buffer.
struct UserName {
    std::optional<QByteArray> of(uid_t uid)
    {
        passwd *found = nullptr;
        if (::getpwuid_r(uid, &entry, names, sizeof names, &found) != 0 || !found)
            return std::nullopt;
        // A copy, since pw_name points into `names`, which goes with this object.
        return QByteArray(found->pw_name);
    }
    passwd entry {};
    char names[4096];
};

// `entry` points into `buffer`, so its name and members hold only while this object lives and
// until the next find().
struct GroupEntry {
    bool find(gid_t gid)
    {
        buffer.resize(4096);
        for (;;) {
            group *found = nullptr;
            const int error = ::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found);
            // Doubles from 4096 bytes while the call reports the buffer as too small, and stops
            // growing at 16 MiB (1 << 24), where the look-up counts as failed.
            if (error == ERANGE && buffer.size() < (1u << 24)) {
                buffer.resize(buffer.size() * 2);
                continue;
            }
            return error == 0 && found;
        }
    }
    group entry {};
    std::vector<char> buffer;
};

bool inThisLogin(gid_t group)
{
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(size_t(std::max(count, 0)));
    if (count > 0 && ::getgroups(count, groups.data()) != count)
        return false;
    // The effective group is compared separately because getgroups() need not include it.
    return ::getegid() == group || std::find(groups.begin(), groups.end(), group) != groups.end();
}

// Whether the group file lists this user in `entry`, joined since this
// login began.
bool listedIn(const group &entry)
{
    const std::optional<QByteArray> user = UserName().of(::geteuid());
    if (!user)
        return false;
    for (char **member = entry.gr_mem; member && *member; ++member) {
        if (qstrcmp(*member, user->constData()) == 0)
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
    GroupEntry groupEntry;
    // Both read and write are needed. The root group does not count, so a root:root device with
    // mode 0660 gets the owner advice, not a hint to join root.
    const bool groupMayUse = (status.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP) && status.st_gid != 0
        && groupEntry.find(status.st_gid);
    if (!groupMayUse) {
        const std::optional<QByteArray> owner = UserName().of(status.st_uid);
        return QStringLiteral("only its owner %1 may use it; a udev rule with GROUP=\"dialout\", MODE=\"0660\" "
                              "gives it to the dialout group")
            .arg(owner ? QString::fromLocal8Bit(*owner) : QString::number(status.st_uid));
    }
    const QString name = QString::fromLocal8Bit(groupEntry.entry.gr_name);
    // The group already lets this process in, so membership is not what is missing.
    if (inThisLogin(status.st_gid))
        return {};
    if (listedIn(groupEntry.entry))
        return QStringLiteral("you are in the %1 group, but this login is not yet: log in again").arg(name);
    return QStringLiteral("add yourself to the %1 group: sudo adduser $USER %1, then log in again")
        .arg(name);
#else
    Q_UNUSED(devicePath);
    return {};
#endif
}
