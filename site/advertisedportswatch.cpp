#include "advertisedportswatch.h"

#include "mdnsmodule.h"
#include "serialports.h"

AdvertisedPortsWatch::AdvertisedPortsWatch(QObject *parent) : QObject(parent) {}

AdvertisedPortsWatch::~AdvertisedPortsWatch() = default;

void AdvertisedPortsWatch::start()
{
    if (m_browser)
        return;
    // Without the module there are simply none, as without a daemon.
    QString why;
    const MdnsModuleFunctions *module = MdnsModule::functions(why);
    if (!module)
        return;
    // Nothing of this object but take(), and that as a queued call.
    m_browser = module->watch([this](const QList<AdvertisedPort> &ports) {
        QMetaObject::invokeMethod(this, [this, ports] { take(ports); }, Qt::QueuedConnection);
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
