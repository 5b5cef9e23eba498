#pragma once

#include <QtGlobal>

#include <chrono>

// How soon a connection whose far end has gone without a word (a pulled
// cable, a server that lost power: no FIN, no RST) is given up. The system's
// keepalive defaults take over two hours; these take 11 s while idle: the
// first probe after 5 s of silence, then one every 2 s, and the connection
// ends when the third goes unanswered. Data left unacknowledged for as long
// ends it too, so a partition mid-exchange ends no later.
namespace DeadLink {

inline constexpr std::chrono::seconds idle{5};
inline constexpr std::chrono::seconds interval{2};
inline constexpr int probes = 3;
inline constexpr std::chrono::seconds bound = idle + probes * interval;

// Sets those times on a connected TCP socket.
void watch(qintptr descriptor);

}

// A second descriptor of a TCP connection. Qt closes its own the moment the
// connection ends and reports a reset as a close; this one keeps the
// socket's last state readable until released.
class ConnectionEnd
{
public:
    ConnectionEnd() = default;
    ~ConnectionEnd();
    ConnectionEnd(const ConnectionEnd &) = delete;
    ConnectionEnd &operator=(const ConnectionEnd &) = delete;

    void hold(qintptr descriptor);
    void release();
    // The far end sent a reset (or the connection was given up as dead):
    // the socket is closed outright rather than half-closed by a FIN.
    bool wasReset() const;

private:
    int m_descriptor = -1;
};
