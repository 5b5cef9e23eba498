#include "serverkind.h"

#include "telnetcodec.h"

namespace ServerKind {

bool looksLikeTelnet(QByteArrayView first)
{
    if (first.size() < 2 || quint8(first[0]) != Telnet::iac)
        return false;
    const quint8 verb = quint8(first[1]);
    return verb >= Telnet::sb && verb <= Telnet::dont;
}

bool looksLikeTls(QByteArrayView first)
{
    constexpr quint8 alertRecord = 0x15;
    constexpr quint8 handshakeRecord = 0x16;
    if (first.size() < 3)
        return false;
    const quint8 type = quint8(first[0]);
    return (type == alertRecord || type == handshakeRecord) && quint8(first[1]) == 0x03 && quint8(first[2]) <= 0x04;
}

QString renamed(const PortName &name, PortName::Kind kind, bool tls)
{
    const QString scheme = kind == PortName::Kind::Rfc2217 ? (tls ? QStringLiteral("rfc2217+tls") : QStringLiteral("rfc2217"))
                                                           : (tls ? QStringLiteral("tls") : QStringLiteral("socket"));
    const QString host = name.host.contains(u':') ? QStringLiteral("[%1]").arg(name.host) : name.host;
    return QStringLiteral("%1://%2:%3").arg(scheme, host).arg(name.port);
}

QString telnetOnRawPort(const PortName &name)
{
    return QStringLiteral("the server speaks telnet: use %1").arg(renamed(name, PortName::Kind::Rfc2217, name.tls));
}

QString tlsOnPlainPort(const PortName &name)
{
    return QStringLiteral("the server speaks TLS: use %1").arg(renamed(name, name.kind, true));
}

QString plainAnswerToTls(const PortName &name)
{
    return QStringLiteral("the server does not speak TLS: use %1 or %2")
        .arg(renamed(name, PortName::Kind::RawTcp, false), renamed(name, PortName::Kind::Rfc2217, false));
}

QString noTelnetAnswer(const PortName &name, int seconds)
{
    return QStringLiteral("the server never negotiated telnet within %1 s: a raw port wants %2, and an RFC 2217 "
                          "server that serves one client at a time answers nothing while busy with another")
        .arg(seconds)
        .arg(renamed(name, PortName::Kind::RawTcp, name.tls));
}

QString noTlsAnswer(const PortName &name, int seconds)
{
    return QStringLiteral("the server sent no TLS answer within %1 s: a plain port wants %2 or %3")
        .arg(seconds)
        .arg(renamed(name, PortName::Kind::RawTcp, false), renamed(name, PortName::Kind::Rfc2217, false));
}

QString closedUnanswered(const PortName &name)
{
    return QStringLiteral("the server hung up at the first bytes sent, with nothing sent back: a TLS server does "
                          "that; if it is one, use %1")
        .arg(renamed(name, name.kind, true));
}

bool isPlainAnswer(const QString &handshakeError)
{
    return handshakeError.contains(QLatin1String("wrong version number"))
        || handshakeError.contains(QLatin1String("packet length too long"))
        || handshakeError.contains(QLatin1String("unknown protocol"))
        || handshakeError.contains(QLatin1String("record layer failure"));
}

}
