#pragma once

#include <QList>
#include <QMap>
#include <QString>

#include <chrono>
#include <optional>

struct PortEntry;

// A serial port that ser2net advertises by mDNS (service type
// _iostream._tcp): its name, where it is, the stack of its gensio text
// record (telnet(rfc2217),tcp; ssl,tcp; ...) and the rest of that record
// (with mdns-sysattrs, the USB identity).
struct AdvertisedPort {
    QString name;
    QString host;     // the host name it is advertised from
    QString address;  // as resolved
    quint16 port = 0;
    QMap<QString, QString> text;

    // The URL our programs open it by; none for a stack they cannot speak.
    std::optional<QString> url() const;
    QString stack() const { return text.value(QStringLiteral("gensiostack")); }
    bool operator==(const AdvertisedPort &) const = default;
};

// The URL for a gensio stack at address:port: tcp is socket://,
// telnet(rfc2217),tcp rfc2217://, and either over ssl the same inside TLS
// (tls://, rfc2217+tls://; certauth on top of ssl asks for the client
// certificate that --cert gives). Anything else (udp, plain telnet, ...)
// none.
std::optional<QString> urlForStack(const QString &stack, const QString &address, quint16 port);

// The port as --list-ports shows it: the URL (for a stack we cannot speak,
// mdns://NAME, and the description says why), "NAME on HOST (mDNS)", the
// USB identity where advertised.
PortEntry portEntry(const AdvertisedPort &port);

struct AdvertisedPorts {
    QList<AdvertisedPort> ports;   // by name
    std::optional<QString> unavailable;  // why none could be asked for: no Avahi daemon
};

// Asks the Avahi daemon for the advertised ports, for up to `within`:
// done sooner once the daemon has said all it knows and each one found is
// resolved. Runs Avahi's own poll loop, before the program's event loop.
AdvertisedPorts browseAdvertisedPorts(std::chrono::milliseconds within);

// mdns://NAME as the URL of the port advertised as NAME; the reason when
// there is none, or it cannot be spoken.
struct AdvertisedPortLookup {
    std::optional<QString> url;
    QString error;
};

bool isAdvertisedPortName(const QString &name);
AdvertisedPortLookup lookUpAdvertisedPort(const QString &name, const AdvertisedPorts &found);
