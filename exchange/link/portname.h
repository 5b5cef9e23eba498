#pragma once

#include "linkbaseexport.h"

#include <QString>

#include <optional>

// What a port name stands for. Besides serial devices (/dev/ttyUSB0, COM3)
// it takes the URL forms that serial servers are reached by, spelt as in
// pyserial so that one port string serves a user's Python scripts too:
//   socket://HOST:PORT    raw TCP, bytes as they are
//   rfc2217://HOST:PORT   telnet with Com Port Control (RFC 2217)
//   tls://HOST:PORT, rfc2217+tls://HOST:PORT   the same two inside TLS
// HOST is a name, an IPv4 address or a bracketed IPv6 address.
struct PortName {
    enum class Kind { Serial, RawTcp, Rfc2217 };

    Kind kind = Kind::Serial;
    QString text;    // as the user gave it; used in every message
    QString device;  // Serial: the device path or COM name actually opened
    QString host;    // network forms: without brackets
    quint16 port = 0;
    bool tls = false;  // network forms: inside TLS, the server's certificate checked against host

    bool isNetwork() const { return kind != Kind::Serial; }
    bool operator==(const PortName &) const = default;
};

struct PortNameCheck {
    std::optional<PortName> name;
    QString error;  // says which part is wrong, e.g. "socket://host: no port number"

    bool operator==(const PortNameCheck &) const = default;
};

// A bare device name (ttyUSB0) is looked for under /dev; on Windows names
// are taken as they are.
Q7265_LINKBASE_EXPORT PortNameCheck parsePortName(const QString &text);
