#include "serialdevice.h"

#include "devicepermission.h"
#include "portlock.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A device or file that is no terminal fails in the words of the call that
// refused it ("Invalid argument", "Text file busy"), which say nothing of
// what is wrong with the name.
bool isNoTerminal(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status {};
    const bool noTerminal = ::fstat(fd, &status) == 0 && (S_ISCHR(status.st_mode) || S_ISREG(status.st_mode))
        && !::isatty(fd);
    ::close(fd);
    return noTerminal;
}

QString openRefusal(const QString &devicePath, int error)
{
    if (error == EMFILE || error == ENFILE)
        return QStringLiteral("too many open files");
    // Exclusive mode keeps everyone but root off; whoever set it may still
    // be known by the lock it holds.
    if (error == EBUSY) {
        if (const auto holder = deviceLockHolder(devicePath))
            return portLockReason(holder);
        return QStringLiteral("another program has it open for its use alone (%1)").arg(qt_error_string(error));
    }
    if (error == EACCES || error == EPERM) {
        QString reason = qt_error_string(error);
        if (const QString advice = permissionAdvice(devicePath); !advice.isEmpty())
            reason += QStringLiteral(" (%1)").arg(advice);
        return reason;
    }
    if (isNoTerminal(devicePath))
        return QStringLiteral("not a serial port");
    return qt_error_string(error);
}

void setReaderLine(termios &line)
{
    ::cfmakeraw(&line);
    line.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    line.c_cflag |= CS8 | CLOCAL | CREAD;
    line.c_iflag &= ~(IXON | IXOFF | IXANY);
    // A read that finds nothing then says so (EAGAIN) rather than returning
    // nothing, which is how a hung-up line reads.
    line.c_cc[VMIN] = 1;
    line.c_cc[VTIME] = 0;
    ::cfsetispeed(&line, B9600);
    ::cfsetospeed(&line, B9600);
}

}

SerialDevice::~SerialDevice()
{
    close();
}

std::optional<QString> SerialDevice::open(const QString &devicePath)
{
    close();
    if (const auto holder = portLockHolder(devicePath))
        return portLockReason(holder);

    const int fd = ::open(QFile::encodeName(devicePath).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return openRefusal(devicePath, errno);
    // Locked before anything is changed, so that a device another program
    // has is left exactly as that program set it.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(fd);
        return portLockReason(deviceLockHolder(devicePath));
    }
    termios line{};
    if (::tcgetattr(fd, &line) != 0) {
        const int error = errno;
        ::close(fd);
        return error == ENOTTY || error == EINVAL ? QStringLiteral("not a serial port") : qt_error_string(error);
    }
    m_found = line;
    setReaderLine(line);
    if (::tcsetattr(fd, TCSANOW, &line) != 0) {
        const int error = errno;
        ::close(fd);
        return qt_error_string(error);
    }
    ::ioctl(fd, TIOCEXCL);
    m_fd = fd;
    return std::nullopt;
}

void SerialDevice::close()
{
    if (m_fd < 0)
        return;
    // Exclusive mode would outlast this descriptor while any other is open
    // on the device (a pseudo-terminal's other side keeps one).
    ::ioctl(m_fd, TIOCNXCL);
    ::tcsetattr(m_fd, TCSANOW, &m_found);
    ::close(m_fd);
    m_fd = -1;
}
