#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <deque>
#include <functional>
#include <map>

// Lets at most so many connections to one host be under way at once; the
// rest wait their turn. A serial server is known to hang when many
// connections open at the same moment, while the same number opened a few
// at a time serve well.
class ConnectGate
{
public:
    explicit ConnectGate(int perHost) : m_perHost(perHost) {}

    // Runs `go` now, or from the event loop once a connection to `host`
    // has got through; `owner` gone by then, it is dropped.
    void enter(const QString &host, QObject *owner, std::function<void()> go);
    // The connection begun by a `go` has opened or failed.
    void leave(const QString &host);

private:
    struct Waiting {
        QPointer<QObject> owner;
        std::function<void()> go;
    };
    struct Host {
        int connecting = 0;
        std::deque<Waiting> waiting;
    };

    int m_perHost;
    std::map<QString, Host> m_hosts;
};
