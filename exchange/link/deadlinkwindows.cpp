#include "deadlink.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>

namespace {

// Not in MinGW's headers; the values are Windows' own.
constexpr int tcpMaxRetransmitSeconds = 5;  // TCP_MAXRT
constexpr int tcpKeepaliveCount = 16;       // TCP_KEEPCNT, Windows 10 1703 on

template<typename Value>
void setTcpOption(SOCKET socket, int option, Value value)
{
    ::setsockopt(socket, IPPROTO_TCP, option, reinterpret_cast<const char *>(&value), sizeof value);
}

}

namespace DeadLink {

// The idle time and the interval in the one call every Windows takes; the
// number of probes, fixed at ten before Windows 10 1703 (which makes the
// idle bound 25 s there), is set where the system takes it. Unacknowledged
// data is given up after the same bound.
void watch(qintptr descriptor)
{
    const auto socket = SOCKET(descriptor);
    tcp_keepalive values{};
    values.onoff = 1;
    values.keepalivetime = ULONG(std::chrono::milliseconds(idle).count());
    values.keepaliveinterval = ULONG(std::chrono::milliseconds(interval).count());
    DWORD returned = 0;
    ::WSAIoctl(socket, SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned, nullptr, nullptr);
    setTcpOption(socket, tcpKeepaliveCount, DWORD(probes));
    setTcpOption(socket, tcpMaxRetransmitSeconds, DWORD(bound.count()));
}

}
