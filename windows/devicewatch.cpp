#include "devicewatch.h"

#include <QDir>
#include <QFileInfo>

DeviceWatch::DeviceWatch(QObject *parent) : QObject(parent)
{
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &DeviceWatch::look);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &DeviceWatch::look);
}

void DeviceWatch::watch(const QString &path)
{
    // Asked again for the path watched: only a device found gone since is
    // taken in (its link's target may go without a sign in the folder), so
    // that a coming back is never taken for having been there all along.
    if (path == m_path && !path.isEmpty()) {
        if (!QFileInfo::exists(path))
            m_there = false;
        return;
    }
    m_path = path;
    // A link that leads nowhere (a by-id name left behind) is not there.
    m_there = !path.isEmpty() && QFileInfo::exists(path);
    const QStringList watched = m_watcher.files() + m_watcher.directories();
    if (!watched.isEmpty())
        m_watcher.removePaths(watched);
    if (!path.isEmpty())
        look();
}

void DeviceWatch::look()
{
    const bool there = QFileInfo::exists(m_path);
    const bool came = there && !m_there;
    m_there = there;
    // The nearest folder that is there: /dev/serial/by-id goes with the
    // last adapter, and comes back with the next.
    QDir folder = QFileInfo(m_path).absoluteDir();
    while (!folder.exists() && !folder.isRoot())
        folder.setPath(QFileInfo(folder.path()).path());
    const QString want = folder.path();
    if (m_watcher.directories() != QStringList{want}) {
        if (!m_watcher.directories().isEmpty())
            m_watcher.removePaths(m_watcher.directories());
        m_watcher.addPath(want);
    }
    if (came)
        emit appeared();
}
