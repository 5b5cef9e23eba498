#include "connectgate.h"

#include <QMetaObject>

#include <memory>
#include <vector>

ConnectGate::Pass &ConnectGate::Pass::operator=(Pass &&other) noexcept
{
    if (this != &other) {
        release();
        m_gate = std::exchange(other.m_gate, nullptr);
        m_host = std::move(other.m_host);
    }
    return *this;
}

void ConnectGate::Pass::release()
{
    if (ConnectGate *gate = std::exchange(m_gate, nullptr))
        gate->leave(m_host);
}

void ConnectGate::enter(const QString &host, QObject *owner, std::function<void(Pass)> go)
{
    const QString key = host.toLower();
    {
        const QMutexLocker lock(&m_mutex);
        Host &entry = m_hosts[key];
        if (entry.connecting >= m_perHost) {
            entry.waiting.push_back({owner, std::move(go)});
            return;
        }
        ++entry.connecting;
    }
    // Not under the lock: a connection that fails at once gives its turn
    // back from inside `go`.
    go(Pass(this, key));
}

void ConnectGate::leave(const QString &host)
{
    std::vector<Waiting> admitted;
    {
        const QMutexLocker lock(&m_mutex);
        Host &entry = m_hosts[host];
        --entry.connecting;
        while (!entry.waiting.empty() && entry.connecting < m_perHost) {
            Waiting next = std::move(entry.waiting.front());
            entry.waiting.pop_front();
            if (!next.owner)
                continue;
            ++entry.connecting;
            admitted.push_back(std::move(next));
        }
    }
    for (Waiting &next : admitted) {
        // Not from inside the signal of the connection that just opened. The
        // pass is made here, so that the turn is given back even when the
        // owner goes before the call is made.
        auto pass = std::make_shared<Pass>(Pass(this, host));
        QMetaObject::invokeMethod(
            next.owner, [go = std::move(next.go), pass] { go(std::move(*pass)); }, Qt::QueuedConnection);
    }
}
