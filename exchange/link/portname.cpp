#include "portname.h"

#include <QFileInfo>
#include <QStringList>

#include <algorithm>

#ifdef Q_OS_WIN
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

namespace {

// The system's own reading of the address, as the connection will use it;
// a zone after "%" (fe80::1%eth0) names an interface and is left to it.
bool isIpv6Address(const QString &host)
{
    const QByteArray address = host.section(u'%', 0, 0).toLatin1();
    in6_addr parsed{};
    return !address.isEmpty() && inet_pton(AF_INET6, address.constData(), &parsed) == 1;
}

PortNameCheck wrong(const QString &text, const QString &why)
{
    return {std::nullopt, QStringLiteral("%1: %2").arg(text, why)};
}

// pyserial's options for these URLs; they tune its own handlers (polling,
// logging, acknowledgement waits) and mean nothing here, so they are
// accepted and ignored rather than making a script's port string fail.
bool isIgnoredOption(const QString &option)
{
    static const QStringList known{QStringLiteral("logging"), QStringLiteral("ign_set_control"),
                                   QStringLiteral("poll_modem"), QStringLiteral("timeout")};
    return known.contains(option.section(u'=', 0, 0));
}

PortNameCheck parseNetwork(const QString &text, PortName::Kind kind, bool tls, qsizetype schemeLength)
{
    QString rest = text.mid(schemeLength);
    if (const qsizetype query = rest.indexOf(u'?'); query >= 0) {
        const QStringList options = rest.mid(query + 1).split(u'&');
        for (const QString &option : options) {
            if (option.isEmpty())
                return wrong(text, QStringLiteral("an empty option after \"?\""));
            if (!isIgnoredOption(option))
                return wrong(text, QStringLiteral("unknown option \"%1\"").arg(option));
        }
        rest.truncate(query);
    }
    // A path means nothing to a serial server; only a bare "/" is taken,
    // as pyserial writes some of these URLs with one.
    const qsizetype hostStart = rest.startsWith(u'[') ? rest.indexOf(u']') : 0;
    if (const qsizetype slash = rest.indexOf(u'/', std::max<qsizetype>(hostStart, 0)); slash >= 0) {
        if (slash != rest.size() - 1)
            return wrong(text, QStringLiteral("a path (\"%1\") has no place in a port name").arg(rest.mid(slash)));
        rest.chop(1);
    }

    QString host;
    QString portText;
    if (rest.startsWith(u'[')) {
        const qsizetype close = rest.indexOf(u']');
        if (close < 0)
            return wrong(text, QStringLiteral("the IPv6 address has no closing \"]\""));
        host = rest.mid(1, close - 1);
        if (!isIpv6Address(host))
            return wrong(text, QStringLiteral("\"%1\" is not an IPv6 address").arg(host));
        if (rest.mid(close + 1, 1) != u":")
            return wrong(text, QStringLiteral("no port number after the host"));
        portText = rest.mid(close + 2);
    } else {
        const qsizetype colon = rest.lastIndexOf(u':');
        if (colon < 0)
            return wrong(text, QStringLiteral("no port number after the host"));
        host = rest.left(colon);
        portText = rest.mid(colon + 1);
        if (host.contains(u':'))
            return wrong(text, QStringLiteral("an IPv6 address must be in brackets, as in [::1]:7000"));
    }
    if (host.isEmpty())
        return wrong(text, QStringLiteral("no host"));
    for (const QChar c : host) {
        if (!(c.isLetterOrNumber() || c == u'.' || c == u'-' || c == u'_' || c == u':' || c == u'%'))
            return wrong(text, QStringLiteral("\"%1\" is not a host name").arg(host));
    }
    if (portText.isEmpty())
        return wrong(text, QStringLiteral("no port number after the host"));
    bool ok = false;
    const uint port = portText.toUInt(&ok, 10);
    if (!ok || port < 1 || port > 65535 || !portText.front().isDigit())
        return wrong(text, QStringLiteral("the port number must be 1-65535, not \"%1\"").arg(portText));

    PortName name;
    name.kind = kind;
    name.text = text;
    name.host = host;
    name.port = quint16(port);
    name.tls = tls;
    return {name, {}};
}

}

PortNameCheck parsePortName(const QString &text)
{
    if (text.trimmed().isEmpty())
        return {std::nullopt, QStringLiteral("the port name is empty")};

    struct Scheme {
        QLatin1StringView prefix;
        PortName::Kind kind;
        bool tls;
    };
    static constexpr Scheme schemes[] = {
        {QLatin1StringView("socket://"), PortName::Kind::RawTcp, false},
        {QLatin1StringView("rfc2217://"), PortName::Kind::Rfc2217, false},
        {QLatin1StringView("tls://"), PortName::Kind::RawTcp, true},
        {QLatin1StringView("rfc2217+tls://"), PortName::Kind::Rfc2217, true},
    };
    // Spaces are refused at either end alike: a name is used as given, in
    // every message and in the list of ports used before.
    const QString trimmed = text.trimmed();
    for (const Scheme &scheme : schemes) {
        if (!trimmed.startsWith(scheme.prefix, Qt::CaseInsensitive))
            continue;
        if (text.front().isSpace())
            return wrong(text, QStringLiteral("white space before the name"));
        if (text.back().isSpace())
            return wrong(text, QStringLiteral("white space after the name"));
        return parseNetwork(text, scheme.kind, scheme.tls, scheme.prefix.size());
    }
    if (const qsizetype scheme = text.indexOf(QStringLiteral("://")); scheme >= 0)
        return wrong(text, QStringLiteral("unknown kind of port \"%1\" (socket://, rfc2217://, tls:// and "
                                          "rfc2217+tls:// are known)")
                               .arg(text.left(scheme + 3)));

    PortName name;
    name.text = text;
    name.device = text;
#ifndef Q_OS_WIN
    // A bare name is a device under /dev, unless it is there as given: a
    // link that `q7265-sim --link reader` made in this folder.
    if (!text.contains(u'/') && !QFileInfo::exists(text))
        name.device = QStringLiteral("/dev/") + text;
#endif
    return {name, {}};
}
