#include "seriallink.h"

#include "devicepermission.h"
#include "portlock.h"

#include <QFile>
#include <QFileInfo>

#include <optional>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX
// A device or file that is no terminal fails in the words of the call that
// refused it ("Invalid argument", "Inappropriate ioctl for device"), which
// say nothing of what is wrong with the name.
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

// Why the line on `fd` is gone (hung up, failed, closed), asked of the
// descriptor itself; nothing when it is still there.
std::optional<QString> lossOf(int fd)
{
    pollfd watch{fd, POLLIN, 0};
    if (::poll(&watch, 1, 0) <= 0 || !(watch.revents & (POLLHUP | POLLERR | POLLNVAL)))
        return std::nullopt;
    if (watch.revents & POLLNVAL)
        return QStringLiteral("the port was closed");
    // The line is going anyway; a read says in the system's words why.
    char byte;
    if (::read(fd, &byte, 1) < 0 && errno != EAGAIN)
        return qt_error_string(errno);
    return QStringLiteral("the line was hung up");
}
#endif

}

SerialLink::SerialLink(const PortName &name, QObject *parent) : ReaderLink(parent), m_name(name), m_port(this)
{
#ifdef Q_OS_UNIX
    m_writable.setEnabled(false);
    connect(&m_writable, &QSocketNotifier::activated, this, &SerialLink::onWritable);
#endif
    connect(&m_port, &QSerialPort::readyRead, this, &SerialLink::announceReceived);
    connect(&m_port, &QSerialPort::bytesWritten, this, &SerialLink::announceWritten);
    connect(&m_port, &QSerialPort::errorOccurred, this, &SerialLink::onError);
}

SerialLink::~SerialLink() = default;

void SerialLink::open()
{
    if (m_port.isOpen()) {
        emit opened();
        return;
    }
    // Through its real name: the lock file goes by name, so two names of
    // one device (a link and the terminal) would otherwise lock apart.
    m_port.setPortName(devicePath());
    m_port.setBaudRate(QSerialPort::Baud9600);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    if (!m_port.open(QIODevice::ReadWrite)) {
        const QString reason = openFailure();
        m_port.clearError();
        emit lost(reason);
        return;
    }
    QString reason;
    if (!lockDevice(reason)) {
        m_port.close();
        emit lost(reason);
        return;
    }
    m_port.setReadBufferSize(receiveCap);
#ifdef Q_OS_UNIX
    m_writable.setSocket(m_port.handle());
#endif
    emit opened();
}

void SerialLink::close()
{
#ifdef Q_OS_UNIX
    // Before the descriptor goes: a notifier left on a closed one is polled
    // as invalid on every turn.
    stopOutput();
#endif
    if (m_port.isOpen())
        m_port.close();
    m_port.clearError();
}

bool SerialLink::isOpen() const
{
    return m_port.isOpen();
}

qint64 SerialLink::bytesAvailable() const
{
    return m_port.bytesAvailable();
}

QByteArray SerialLink::read(qint64 maxSize)
{
    const Call call(*this);
    return m_port.read(maxSize);
}

void SerialLink::clearInput()
{
    const Call call(*this);
    if (m_port.isOpen())
        m_port.clear(QSerialPort::Input);
}

void SerialLink::write(const QByteArray &bytes)
{
    const Call call(*this);
#ifdef Q_OS_UNIX
    if (!m_writable.isValid())
        return;  // not open
    m_output += bytes;
    sendOutput();
#else
    m_port.write(bytes);
    // Out now rather than on the next turn of the event loop: a frame the
    // line takes whole leaves nothing to write by the time this returns.
    m_port.flush();
#endif
}

qint64 SerialLink::bytesToWrite() const
{
#ifdef Q_OS_UNIX
    return m_output.size() - m_outputSent;
#else
    return m_port.bytesToWrite();
#endif
}

void SerialLink::dropOutput()
{
    const Call call(*this);
#ifdef Q_OS_UNIX
    m_output.clear();
    m_outputSent = 0;
    m_writable.setEnabled(false);
#endif
    if (m_port.isOpen())
        m_port.clear(QSerialPort::Output);
}

#ifdef Q_OS_UNIX
// As much as the descriptor takes now, in as few calls as it allows; the
// write notifier is on only while something is left. Returns the bytes
// handed over, or -1 when the line failed (and is reported lost).
qint64 SerialLink::sendOutput()
{
    const qsizetype before = m_outputSent;
    const int fd = int(m_port.handle());
    while (m_outputSent < m_output.size()) {
        const ssize_t sent =
            ::write(fd, m_output.constData() + m_outputSent, size_t(m_output.size() - m_outputSent));
        if (sent > 0) {
            m_outputSent += sent;
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && errno != EAGAIN) {
            fail(qt_error_string(errno));
            return -1;
        }
        break;  // the line's buffer is full
    }
    const qint64 count = m_outputSent - before;
    if (m_outputSent == m_output.size()) {
        m_output.clear();
        m_outputSent = 0;
    }
    m_writable.setEnabled(!m_output.isEmpty());
    return count;
}

// The rest goes from here, as soon as the line takes more, and is reported
// at once rather than on the next turn.
void SerialLink::onWritable()
{
    const qint64 count = sendOutput();
    if (count > 0) {
        announceWritten(count);
        return;
    }
    // Writable but taking nothing: only the descriptor can tell a lost line.
    if (count == 0)
        checkLine();
}

void SerialLink::stopOutput()
{
    m_output.clear();
    m_outputSent = 0;
    m_writable.setEnabled(false);
    m_writable.setSocket(-1);
}
#endif

void SerialLink::onError(QSerialPort::SerialPortError error)
{
    // A port that would not open says why in open().
    if (!m_port.isOpen())
        return;
    switch (error) {
    case QSerialPort::NoError:
    case QSerialPort::TimeoutError:
    case QSerialPort::UnsupportedOperationError:
    case QSerialPort::NotOpenError:
    case QSerialPort::UnknownError:
        return;
    case QSerialPort::ReadError:
#if QT_VERSION < QT_VERSION_CHECK(6, 7, 1)
        // Before 6.7.1 (upstream change "Prevent misuse of stale errno
        // value in QSerialPort read notifier") Qt takes a read() that found
        // nothing (a notification for bytes a flush has since dropped) for
        // a failure, with whatever errno an earlier call left: ReadError,
        // or ResourceError, after which it stops reading.
        checkLine();
#else
        fail(m_port.errorString());
#endif
        return;
    case QSerialPort::ResourceError:
        // A full output buffer (EAGAIN) is a ResourceError in every Qt so
        // far; the write goes on when the line takes more.
        checkLine();
        return;
    default:
        fail(m_port.errorString());
        return;
    }
}

// Only the descriptor can tell a lost line from a false alarm.
void SerialLink::checkLine()
{
#ifdef Q_OS_UNIX
    if (const auto loss = lossOf(int(m_port.handle()))) {
        fail(*loss);
        return;
    }
    m_port.clearError();
#if QT_VERSION < QT_VERSION_CHECK(6, 7, 1)
    m_port.setReadBufferSize(receiveCap);  // turns reading back on
#endif
#else
    fail(m_port.errorString());
#endif
}

QString SerialLink::devicePath() const
{
    const QFileInfo device(m_name.device);
    return device.exists() ? device.canonicalFilePath() : m_name.device;
}

QString SerialLink::openFailure() const
{
    QString reason = m_port.errorString();
    if (m_port.error() == QSerialPort::PermissionError && reason.contains(QStringLiteral("locking")))
        reason = portLockReason(portLockHolder(devicePath()));
#ifdef Q_OS_UNIX
    else if (isNoTerminal(devicePath()))
        reason = QStringLiteral("not a serial port");
#endif
#ifdef Q_OS_UNIX
    // Qt counts a device held for exclusive use (TIOCEXCL) a permission
    // error too, which no group would mend.
    else if (m_port.error() == QSerialPort::PermissionError && reason == qt_error_string(EBUSY))
        reason = QStringLiteral("another program has it open for its use alone (%1)").arg(reason);
    else if (m_port.error() == QSerialPort::PermissionError) {
        if (const QString advice = permissionAdvice(devicePath()); !advice.isEmpty())
            reason += QStringLiteral(" (%1)").arg(advice);
    }
#endif
    if (m_name.device != m_name.text)
        reason = QStringLiteral("%1: %2").arg(m_name.device, reason);
    return reason;
}

// Qt's lock file goes by name and TIOCEXCL does not hold root back; a lock on
// the open device itself keeps a second program off it however it is named.
bool SerialLink::lockDevice(QString &reason)
{
#ifdef Q_OS_UNIX
    if (::flock(int(m_port.handle()), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        reason = portLockReason(deviceLockHolder(devicePath()));
        if (m_name.device != m_name.text)
            reason = QStringLiteral("%1: %2").arg(m_name.device, reason);
        return false;
    }
#else
    Q_UNUSED(reason);
#endif
    return true;
}
