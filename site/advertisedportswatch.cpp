#include "advertisedportswatch.h"

#include "avahibrowse.h"
#include "serialports.h"

#include <QPointer>

#include <avahi-common/simple-watch.h>

AdvertisedPortsWatch::AdvertisedPortsWatch(QObject *parent) : QObject(parent) {}

AdvertisedPortsWatch::~AdvertisedPortsWatch()
{
    if (m_thread.joinable()) {
        // Wakes the loop from any thread.
        avahi_simple_poll_quit(m_poll);
        m_thread.join();
    }
    if (m_poll)
        avahi_simple_poll_free(m_poll);
}

void AdvertisedPortsWatch::start()
{
    if (m_poll)
        return;
    m_poll = avahi_simple_poll_new();
    if (!m_poll)
        return;
    m_thread = std::thread([this, poll = m_poll] {
        // Nothing of this object but take(), and that as a queued call.
        AvahiBrowse *browse = nullptr;
        AvahiBrowse watched(poll, [this, &browse] {
            QMetaObject::invokeMethod(this, [this, ports = browse->ports()] { take(ports); }, Qt::QueuedConnection);
        });
        browse = &watched;
        if (watched.start())
            return;
        avahi_simple_poll_loop(poll);
    });
}

void AdvertisedPortsWatch::take(const QList<AdvertisedPort> &ports)
{
    m_ports = ports;
    emit changed();
}

QList<PortEntry> AdvertisedPortsWatch::entries() const
{
    QList<PortEntry> entries;
    for (const AdvertisedPort &port : m_ports)
        entries.append(portEntry(port));
    return entries;
}
