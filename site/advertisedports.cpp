#include "advertisedports.h"

#include "mdnsmodule.h"
#include "serialports.h"

#include <QStringList>

namespace {

const QString scheme = QStringLiteral("mdns://");

// One gensio of a stack: its name and what is in its brackets.
struct Gensio {
    QString name;
    QString arguments;
};

// Splits a stack at its outer commas, in order: telnet(rfc2217),tcp gives telnet with the argument
// rfc2217, then tcp with none. The comma added at the end closes off the last item. A bracket that
// is never closed keeps depth above 0, so nothing from there on is appended and the list may be
// empty.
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

}

// Peels layers off the end of the stack and accepts it only if nothing is left over.
// telnet(rfc2217),ssl,tcp loses tcp, then ssl, then telnet, and becomes rfc2217+tls.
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
    // Brackets keep the colons of an IPv6 address apart from the one before the port: ::1 with
    // 2000 gives [::1]:2000.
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
    // Half an identity is left out: 10C4 with EA60 gives 10c4:ea60, 10C4 alone gives nothing.
    if (!vendor.isEmpty() && !product.isEmpty())
        entry.usbId = vendor.toLower() + u':' + product.toLower();
    entry.serialNumber = port.text.value(QStringLiteral("serial"));
    return entry;
}

AdvertisedPorts browseAdvertisedPorts(std::chrono::milliseconds within)
{
    QString why;
    if (const MdnsModuleFunctions *module = MdnsModule::functions(why))
        return module->browse(within);
    // Setting the reason marks the result as unavailable, not merely empty, and the look-up then
    // reports it.
    return {{}, why};
}

bool isAdvertisedPortName(const QString &name)
{
    return name.startsWith(scheme, Qt::CaseInsensitive);
}

AdvertisedPortLookup lookUpAdvertisedPort(const QString &name, const AdvertisedPorts &found)
{
    // The prefix is cut off by length, so the name must have passed isAdvertisedPortName. The
    // prefix may be in any case, but the rest has to match a port's name exactly.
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
