/*
 * Keeps a count of connections under way per host, letter case ignored, and a queue for the rest;
 * each go that is run must be answered by one leave().
 */
#include "connectgate.h"

#include <QMetaObject>

void ConnectGate::enter(const QString &host, QObject *owner, std::function<void()> go)
{
    Host &entry = m_hosts[host.toLower()];
    if (entry.connecting < m_perHost) {
        ++entry.connecting;
        go();
        return;
    }
    entry.waiting.push_back({owner, std::move(go)});
}

void ConnectGate::leave(const QString &host)
{
    Host &entry = m_hosts[host.toLower()];
    --entry.connecting;
    while (!entry.waiting.empty() && entry.connecting < m_perHost) {
        Waiting next = std::move(entry.waiting.front());
        entry.waiting.pop_front();
        // An owner destroyed while waiting uses no place; the next in line is tried.
        if (!next.owner)
            continue;
        ++entry.connecting;
        // Not from inside the signal of the connection that just opened.
        QMetaObject::invokeMethod(next.owner, std::move(next.go), Qt::QueuedConnection);
    }
}
