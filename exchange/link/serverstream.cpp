#include "serverstream.h"

#include "portname.h"
#include "serverkind.h"

#include <algorithm>
#include <utility>

namespace {

constexpr qsizetype openingKept = 256;

bool isText(const QByteArray &bytes)
{
    return !bytes.trimmed().isEmpty() && std::all_of(bytes.begin(), bytes.end(), [](char c) {
        return (c >= 0x20 && c < 0x7F) || c == '\r' || c == '\n' || c == '\t';
    });
}

}

void ServerStream::begin(bool telnet)
{
    m_held.clear();
    m_opening.clear();
    if (telnet)
        m_telnet.emplace();
    else
        m_telnet.reset();
}

void ServerStream::end()
{
    m_telnet.reset();
    m_held.clear();
}

ServerStream::Incoming ServerStream::take(const QByteArray &bytes)
{
    Incoming in;
    if (m_telnet) {
        ComPortClient::Output out = m_telnet->decode(bytes);
        in.replies = std::move(out.replies);
        in.data = std::move(out.data);
    } else {
        in.data = bytes;
    }
    if (m_opening.size() < openingKept)
        m_opening += in.data.first(std::min(in.data.size(), openingKept - m_opening.size()));
    return in;
}

QByteArray ServerStream::encode(const QByteArray &bytes) const
{
    return m_telnet ? ComPortClient::encode(bytes) : bytes;
}

QByteArray ServerStream::takeHeld()
{
    return std::exchange(m_held, {});
}

bool ServerStream::heardNothing() const
{
    return m_opening.isEmpty() && !(m_telnet && m_telnet->heardTelnet());
}

std::optional<QString> ServerStream::misnamedServer(const PortName &name) const
{
    if (m_telnet)
        return std::nullopt;
    if (ServerKind::looksLikeTelnet(m_opening))
        return ServerKind::telnetOnRawPort(name);
    if (!name.tls && ServerKind::looksLikeTls(m_opening))
        return ServerKind::tlsOnPlainPort(name);
    return std::nullopt;
}

std::optional<QString> ServerStream::openingLine() const
{
    if (!isText(m_opening))
        return std::nullopt;
    return QString::fromLatin1(m_opening).simplified();
}
