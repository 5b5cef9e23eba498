#pragma once

#include "advertisedports.h"

#include <QList>
#include <QObject>

#include <memory>

class AdvertisedPortsBrowser;
struct PortEntry;

// The ports advertised by mDNS, kept up to date for as long as this object
// lives, for a window's list of ports. The look-up runs Avahi's poll loop
// in a thread of its own (Avahi's client talks to its daemon in blocking
// calls, which the window's thread must not wait on); each change comes
// over as a queued call. With no Avahi daemon there are simply none.
class AdvertisedPortsWatch : public QObject
{
    Q_OBJECT

public:
    explicit AdvertisedPortsWatch(QObject *parent = nullptr);
    ~AdvertisedPortsWatch() override;

    void start();
    QList<PortEntry> entries() const;

signals:
    void changed();

private:
    void take(const QList<AdvertisedPort> &ports);

    QList<AdvertisedPort> m_ports;
    // Last, so that its thread has stopped before the rest goes.
    std::unique_ptr<AdvertisedPortsBrowser> m_browser;
};
