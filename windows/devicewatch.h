#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>

// Tells when a local device comes back: an adapter plugged in again
// appears under its path (a /dev/serial/by-id/ name too, whose folder may
// itself come and go), so the port can be opened at once rather than at
// the next step of its back-off. The nearest folder of the path that is
// there is watched; nothing while no path is given.
class DeviceWatch : public QObject
{
    Q_OBJECT

public:
    explicit DeviceWatch(QObject *parent = nullptr);

    // The device to watch for; empty to watch nothing.
    void watch(const QString &path);
    QString path() const { return m_path; }

signals:
    // The path was not there, and now is.
    void appeared();

private:
    void look();

    QString m_path;
    bool m_there = false;
    QFileSystemWatcher m_watcher;
};
