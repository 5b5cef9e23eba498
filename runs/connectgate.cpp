#include "connectgate.h"

#include <QMetaObject>

#include <memory>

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
    Host &entry = m_hosts[key];
    if (entry.connecting < m_perHost) {
        ++entry.connecting;
        go(Pass(this, key));
        return;
    }
    entry.waiting.push_back({owner, std::move(go)});
}

void ConnectGate::leave(const QString &host)
{
    Host &entry = m_hosts[host];
    --entry.connecting;
    while (!entry.waiting.empty() && entry.connecting < m_perHost) {
        Waiting next = std::move(entry.waiting.front());
        entry.waiting.pop_front();
        if (!next.owner)
            continue;
        ++entry.connecting;
        // Not from inside the signal of the connection that just opened.
        // The pass is made here, so that the turn is given back even when
        // the owner goes before the call is made.
        auto pass = std::make_shared<Pass>(Pass(this, host));
        QMetaObject::invokeMethod(
            next.owner, [go = std::move(next.go), pass] { go(std::move(*pass)); }, Qt::QueuedConnection);
    }
}
