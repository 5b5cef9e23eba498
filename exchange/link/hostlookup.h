#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

// A host name looked up off the event loop, and given up on when asked.
// The system's resolver cannot be interrupted, and Qt's own lookups are
// waited for when the program ends: a server that never answers would keep
// a closed window's process alive for the resolver's whole timeout. Here
// the lookup runs on a thread of its own that nobody waits for; abandoning
// it only means its answer is thrown away.
class HostLookup : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~HostLookup() override;

    // Starts looking `host` up; an address given as text is answered at
    // once, still through found() or failed(), never from inside start().
    void start(const QString &host);
    // Drops a lookup under way: neither signal comes for it.
    void abandon();

signals:
    void found(const QList<QHostAddress> &addresses);
    void failed(const QString &reason);

private:
    struct Pending;
    std::shared_ptr<Pending> m_pending;
};
