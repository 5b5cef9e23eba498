/*
 * Browses mDNS for _iostream._tcp services through Avahi and turns what they advertise into port
 * URLs and list entries. browseAdvertisedPorts() runs a poll loop of its own, in which a service
 * found starts a resolver, and the callbacks share one Browse that gathers the answers by name.
 * urlForStack() reads a port's gensio stack and gives a URL only for the stacks it knows.
 * lookUpAdvertisedPort() works on a finished browse, so one browse can serve several names.
 */
#include "advertisedports.h"

#include "serialports.h"

#include <QElapsedTimer>
#include <QStringList>

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/simple-watch.h>

#include <memory>

namespace {

const QString scheme = QStringLiteral("mdns://");

// One gensio of a stack: its name and what is in its brackets.
struct Gensio {
    QString name;
    QString arguments;
};

// Splits a stack at its outer commas: telnet(rfc2217),tcp gives telnet with the argument rfc2217,
// then tcp with none. The comma added at the end flushes the last part. An empty stack gives one
// gensio without a name, and a bracket left open drops everything from its part on, since depth is
// then not 0 at the last comma.
QList<Gensio> gensiosOf(const QString &stack)
{
    QList<Gensio> gensios;
    int depth = 0;
    QString current;
    // Commas inside brackets belong to the arguments.
    for (const QChar c : stack + u',') {
        if (c == u',' && depth == 0) {
            const qsizetype open = current.indexOf(u'(');
            if (open < 0)
                gensios.append({current.trimmed(), {}});
            else
                gensios.append({current.left(open).trimmed(), current.mid(open + 1).chopped(current.endsWith(u')') ? 1 : 0)});
            current.clear();
            continue;
        }
        if (c == u'(')
            ++depth;
        else if (c == u')')
            --depth;
        current += c;
    }
    return gensios;
}

// What the Avahi callbacks share during one browse. onBrowsed() raises resolving and onResolved()
// lowers it; the browse is complete when it is back at 0 and allForNow is set. found is keyed by
// service name, so a port seen on several interfaces is held once.
struct Browse {
    AvahiSimplePoll *poll = nullptr;
    AvahiClient *client = nullptr;
    bool allForNow = false;
    bool failed = false;
    int resolving = 0;
    QMap<QString, AdvertisedPort> found;
};

void onResolved(AvahiServiceResolver *resolver, AvahiIfIndex, AvahiProtocol protocol, AvahiResolverEvent event,
                const char *name, const char *, const char *, const char *hostName, const AvahiAddress *address,
                uint16_t port, AvahiStringList *text, AvahiLookupResultFlags, void *data)
{
    auto *browse = static_cast<Browse *>(data);
    // Counted down on failure too, or the browse would wait out its whole time for a resolver that
    // has already answered.
    --browse->resolving;
    if (event == AVAHI_RESOLVER_FOUND && address) {
        const QString key = QString::fromUtf8(name);
        // The same port is seen on each interface and protocol: IPv4 first.
        const bool known = browse->found.contains(key);
        if (!known || protocol == AVAHI_PROTO_INET) {
            char shown[AVAHI_ADDRESS_STR_MAX];
            avahi_address_snprint(shown, sizeof shown, address);
            AdvertisedPort advertised;
            advertised.name = key;
            advertised.host = QString::fromUtf8(hostName);
            advertised.address = QString::fromLatin1(shown);
            advertised.port = port;
            for (AvahiStringList *item = text; item; item = avahi_string_list_get_next(item)) {
                char *textKey = nullptr;
                char *value = nullptr;
                if (avahi_string_list_get_pair(item, &textKey, &value, nullptr) == 0) {
                    advertised.text.insert(QString::fromUtf8(textKey), value ? QString::fromUtf8(value) : QString());
                    avahi_free(textKey);
                    avahi_free(value);
                }
            }
            // An IPv4 answer takes the place of a stored IPv6 one, told by the colon in its
            // address, but not of an earlier IPv4 one.
            if (!known || browse->found.value(key).address.contains(u':'))
                browse->found.insert(key, advertised);
        }
    }
    avahi_service_resolver_free(resolver);
}

void onBrowsed(AvahiServiceBrowser *, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
               const char *name, const char *type, const char *domain, AvahiLookupResultFlags, void *data)
{
    auto *browse = static_cast<Browse *>(data);
    switch (event) {
    case AVAHI_BROWSER_NEW:
        if (avahi_service_resolver_new(browse->client, interface, protocol, name, type, domain, AVAHI_PROTO_UNSPEC,
                                       AvahiLookupFlags(0), onResolved, browse))
            ++browse->resolving;
        break;
    case AVAHI_BROWSER_ALL_FOR_NOW:
        browse->allForNow = true;
        break;
    case AVAHI_BROWSER_FAILURE:
        browse->failed = true;
        break;
    default:
        break;
    }
}

void onClientState(AvahiClient *, AvahiClientState state, void *data)
{
    // Avahi can call this from inside avahi_client_new(), before browse.client is set, so it
    // touches nothing but the flag.
    if (state == AVAHI_CLIENT_FAILURE)
        static_cast<Browse *>(data)->failed = true;
}

}

// Peels the stack from its right end: tcp must come last, before it optionally ssl with certauth
// in front, then optionally telnet. A gensio still left over means no URL. With
// telnet(rfc2217),ssl,tcp the scheme is rfc2217+tls, and with plain tcp it is socket.
std::optional<QString> urlForStack(const QString &stack, const QString &address, quint16 port)
{
    QList<Gensio> gensios = gensiosOf(stack);
    if (gensios.isEmpty() || gensios.constLast().name != u"tcp")
        return std::nullopt;
    gensios.removeLast();
    bool tls = false;
    bool rfc2217 = false;
    if (!gensios.isEmpty() && gensios.constLast().name == u"ssl") {
        tls = true;
        gensios.removeLast();
        if (!gensios.isEmpty() && gensios.constLast().name == u"certauth")
            gensios.removeLast();
    }
    if (!gensios.isEmpty() && gensios.constLast().name == u"telnet") {
        // Telnet without RFC 2217 has no serial line to set up: not ours.
        if (!gensios.constLast().arguments.split(u',').contains(QStringLiteral("rfc2217")))
            return std::nullopt;
        rfc2217 = true;
        gensios.removeLast();
    }
    if (!gensios.isEmpty())
        return std::nullopt;
    const QString scheme = rfc2217 ? (tls ? QStringLiteral("rfc2217+tls") : QStringLiteral("rfc2217"))
                                   : (tls ? QStringLiteral("tls") : QStringLiteral("socket"));
    // The brackets keep an IPv6 address's own colons apart from the one before the port number.
    const QString host = address.contains(u':') ? QStringLiteral("[%1]").arg(address) : address;
    return QStringLiteral("%1://%2:%3").arg(scheme, host, QString::number(port));
}

std::optional<QString> AdvertisedPort::url() const
{
    return urlForStack(stack(), address, port);
}

PortEntry portEntry(const AdvertisedPort &port)
{
    PortEntry entry;
    const std::optional<QString> url = port.url();
    entry.device = url.value_or(scheme + port.name);
    entry.description = QStringLiteral("%1 on %2 (mDNS)").arg(port.name, port.host);
    if (!url)
        entry.description += QStringLiteral(": its stack %1 is not one these programs speak")
                                 .arg(port.stack().isEmpty() ? QStringLiteral("(none given)") : port.stack());
    entry.manufacturer = port.text.value(QStringLiteral("manufacturer"));
    const QString vendor = port.text.value(QStringLiteral("idVendor"));
    const QString product = port.text.value(QStringLiteral("idProduct"));
    // Both halves or none: 0A1B and 00FF give 0a1b:00ff.
    if (!vendor.isEmpty() && !product.isEmpty())
        entry.usbId = vendor.toLower() + u':' + product.toLower();
    entry.serialNumber = port.text.value(QStringLiteral("serial"));
    return entry;
}

// Blocks until the daemon has said that is all for now and no resolver is left, or until the time
// is up, and returns what was resolved by then, sorted by name. The reason is filled in when the
// browse could not be started.
AdvertisedPorts browseAdvertisedPorts(std::chrono::milliseconds within)
{
    // Declared before poll and client so that it outlives both, as the callbacks write to it. The
    // client is likewise freed before the poll it runs on.
    Browse browse;
    std::unique_ptr<AvahiSimplePoll, void (*)(AvahiSimplePoll *)> poll(avahi_simple_poll_new(), avahi_simple_poll_free);
    if (!poll)
        return {{}, QStringLiteral("cannot set up the mDNS look-up")};
    browse.poll = poll.get();
    int error = 0;
    std::unique_ptr<AvahiClient, void (*)(AvahiClient *)> client(
        avahi_client_new(avahi_simple_poll_get(poll.get()), AvahiClientFlags(0), onClientState, &browse, &error),
        avahi_client_free);
    if (!client)
        return {{}, error == AVAHI_ERR_NO_DAEMON
                        ? QStringLiteral("no ports found by mDNS: the Avahi daemon is not running")
                        : QStringLiteral("no ports found by mDNS: %1").arg(QString::fromUtf8(avahi_strerror(error)))};
    browse.client = client.get();
    AvahiServiceBrowser *browser = avahi_service_browser_new(client.get(), AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                             "_iostream._tcp", nullptr, AvahiLookupFlags(0), onBrowsed, &browse);
    if (!browser)
        return {{}, QStringLiteral("no ports found by mDNS: %1")
                        .arg(QString::fromUtf8(avahi_strerror(avahi_client_errno(client.get()))))};
    QElapsedTimer clock;
    clock.start();
    while (!browse.failed && !(browse.allForNow && browse.resolving == 0)) {
        // Each turn gets just the time that is left, so a stream of events cannot stretch the
        // browse.
        const qint64 left = within.count() - clock.elapsed();
        if (left <= 0 || avahi_simple_poll_iterate(poll.get(), int(left)) != 0)
            break;
    }
    avahi_service_browser_free(browser);
    return {browse.found.values(), std::nullopt};
}

bool isAdvertisedPortName(const QString &name)
{
    return name.startsWith(scheme, Qt::CaseInsensitive);
}

AdvertisedPortLookup lookUpAdvertisedPort(const QString &name, const AdvertisedPorts &found)
{
    // The prefix is cut off by its length, since isAdvertisedPortName() takes it in upper or lower
    // case; the name behind it must match exactly.
    const QString wanted = name.mid(scheme.size());
    if (found.unavailable)
        return {std::nullopt, QStringLiteral("cannot open %1: %2").arg(name, *found.unavailable)};
    for (const AdvertisedPort &port : found.ports) {
        if (port.name != wanted)
            continue;
        if (const auto url = port.url())
            return {url, {}};
        return {std::nullopt, QStringLiteral("cannot open %1: its stack %2 is not one these programs speak")
                                  .arg(name, port.stack())};
    }
    return {std::nullopt, QStringLiteral("cannot open %1: no port of that name is advertised by mDNS").arg(name)};
}
