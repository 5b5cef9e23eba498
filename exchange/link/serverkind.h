#pragma once

// What a server's first bytes, or its silence, say of the kind of port it
// serves, and the port name that suits it: a telnet server reached as a raw
// port mixes its negotiation into the reader's bytes, a raw one reached with
// telnet passes the negotiation on to the reader, and neither side of a TLS
// mismatch understands the other. Pure, so each guess is tested on bytes.

#include "portname.h"

#include <QByteArrayView>
#include <QString>

namespace ServerKind {

// IAC followed by WILL, WONT, DO, DONT or SB: how every telnet server with
// Com Port Control opens a connection.
bool looksLikeTelnet(QByteArrayView first);

// A TLS record header (alert or handshake, versions SSL 3.0 to TLS 1.3):
// what a TLS server sends back to bytes that are not a ClientHello.
bool looksLikeTls(QByteArrayView first);

// The name as given, under another scheme: "rfc2217://[::1]:7000".
QString renamed(const PortName &name, PortName::Kind kind, bool tls);

// The one line for each mismatch, naming the scheme to use.
QString telnetOnRawPort(const PortName &name);
QString tlsOnPlainPort(const PortName &name);
QString plainAnswerToTls(const PortName &name);
QString noTelnetAnswer(const PortName &name, int seconds);
QString noTlsAnswer(const PortName &name, int seconds);
// A plain port that closes at the first bytes sent (a frame, or telnet's
// negotiation) and has sent nothing may be a TLS server that could make
// nothing of them, or a relay that went away just then.
QString closedUnanswered(const PortName &name);

// OpenSSL's reasons for a first answer that is no TLS record.
bool isPlainAnswer(const QString &handshakeError);

}
