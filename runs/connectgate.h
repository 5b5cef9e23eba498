#pragma once

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>

#include <deque>
#include <functional>
#include <map>
#include <utility>

// Lets at most so many connections to one host be under way at once; the
// rest wait their turn. A serial server is known to hang when many
// connections open at the same moment, while the same number opened a few
// at a time serve well.
// Ports on several threads share one gate: a turn that comes free is
// handed to its owner in the owner's own thread.
class ConnectGate
{
public:
    // A connection's turn at the gate, given back when it is dropped or
    // released: one owner, so that a turn cannot be given back twice.
    class Pass
    {
    public:
        Pass() = default;
        Pass(Pass &&other) noexcept : m_gate(std::exchange(other.m_gate, nullptr)), m_host(std::move(other.m_host)) {}
        Pass &operator=(Pass &&other) noexcept;
        Pass(const Pass &) = delete;
        Pass &operator=(const Pass &) = delete;
        ~Pass() { release(); }

        void release();

    private:
        friend class ConnectGate;
        Pass(ConnectGate *gate, QString host) : m_gate(gate), m_host(std::move(host)) {}

        ConnectGate *m_gate = nullptr;
        QString m_host;
    };

    explicit ConnectGate(int perHost) : m_perHost(perHost) {}

    // Hands `go` its turn now, or from the event loop once a connection to
    // `host` has got through; `owner` gone by then, it is dropped.
    void enter(const QString &host, QObject *owner, std::function<void(Pass)> go);

private:
    struct Waiting {
        QPointer<QObject> owner;
        std::function<void(Pass)> go;
    };
    struct Host {
        int connecting = 0;
        std::deque<Waiting> waiting;
    };
    void leave(const QString &host);

    const int m_perHost;
    QMutex m_mutex;  // of the hosts
    std::map<QString, Host> m_hosts;
};
