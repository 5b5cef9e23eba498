#pragma once

#include "comportclient.h"

#include <QByteArray>
#include <QString>

#include <optional>

struct PortName;

// The bytes between a link and its serial server, either way: on an
// RFC 2217 port, telnet's commands are taken out of what comes in and
// answered, and the reader's bytes are escaped on the way out. It keeps the
// first bytes of a connection, since a server that cannot serve says why in
// a line of text and closes, and what is answered while the connection
// settles, which goes out when it has.
class ServerStream
{
public:
    struct Incoming {
        QByteArray data;     // the reader's bytes
        QByteArray replies;  // telnet's answers, to send back
    };

    // A new connection; `telnet` on an RFC 2217 port, once it stands.
    void begin(bool telnet);
    // No connection: nothing held, no telnet.
    void end();

    Incoming take(const QByteArray &bytes);
    QByteArray encode(const QByteArray &bytes) const;

    // Bytes to send later, and those taken back to send now.
    void hold(const QByteArray &bytes) { m_held += bytes; }
    QByteArray takeHeld();

    // The telnet client, on an RFC 2217 port that stands; else null.
    ComPortClient *telnet() { return m_telnet ? &*m_telnet : nullptr; }
    const ComPortClient *telnet() const { return m_telnet ? &*m_telnet : nullptr; }
    // Neither a byte nor a telnet command came on this connection.
    bool heardNothing() const;
    // A server of another kind than the port name says, told by the first
    // bytes of a connection.
    std::optional<QString> misnamedServer(const PortName &name) const;
    // The server's parting words, when its first bytes were a line of text.
    std::optional<QString> openingLine() const;
    bool openingIsEmpty() const { return m_opening.isEmpty(); }

private:
    std::optional<ComPortClient> m_telnet;  // rfc2217 only, one per connection
    QByteArray m_held;  // telnet answers made while the connection settles
    QByteArray m_opening;  // the first bytes since connecting
};
