/*
 * Makes a silent TCP failure show up soon and lets the way a connection ended be read afterwards.
 * watch() sets the kernel's timers on a socket; ConnectionEnd duplicates the descriptor in hold(),
 * so wasReset() can still ask the kernel after the first descriptor is closed, up to release().
 * Where the system is not Linux, hold() keeps no descriptor and wasReset() is false.
 */
#include "deadlink.h"

#ifdef Q_OS_UNIX
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <unistd.h>
#endif

// Windows sets these times in deadlinkwindows.cpp.
#ifndef Q_OS_WIN
namespace DeadLink {

void watch(qintptr descriptor)
{
#ifdef Q_OS_LINUX
    const int fd = int(descriptor);
    const int on = 1;
    const int idleSeconds = int(idle.count());
    const int intervalSeconds = int(interval.count());
    const int count = probes;
    // 5 s + 3 * 2 s is 11 s, so 11000 in the milliseconds this option takes.
    const unsigned userTimeout = unsigned(std::chrono::milliseconds(bound).count());
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof idleSeconds);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &intervalSeconds, sizeof intervalSeconds);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout);
#else
    Q_UNUSED(descriptor);
#endif
}

}
#endif

ConnectionEnd::~ConnectionEnd()
{
    release();
}

void ConnectionEnd::hold(qintptr descriptor)
{
    release();
#ifdef Q_OS_LINUX
    // A failed duplication gives -1, the same as holding nothing.
    m_descriptor = ::fcntl(int(descriptor), F_DUPFD_CLOEXEC, 0);
#else
    Q_UNUSED(descriptor);
#endif
}

void ConnectionEnd::release()
{
#ifdef Q_OS_LINUX
    if (m_descriptor >= 0)
        ::close(m_descriptor);
#endif
    m_descriptor = -1;
}

bool ConnectionEnd::wasReset() const
{
#ifdef Q_OS_LINUX
    if (m_descriptor < 0)
        return false;
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(m_descriptor, IPPROTO_TCP, TCP_INFO, &info, &size) != 0)
        return false;
    // While only the far end's FIN has come the state is TCP_CLOSE_WAIT, so this is false.
    return info.tcpi_state == TCP_CLOSE;
#else
    return false;
#endif
}
