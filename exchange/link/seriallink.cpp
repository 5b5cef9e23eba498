#include "seriallink.h"

#include <QFileInfo>

#include <optional>

#include <cerrno>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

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

}

SerialLink::SerialLink(const PortName &name, QObject *parent) : ReaderLink(parent), m_name(name)
{
    m_readable.setEnabled(false);
    m_writable.setEnabled(false);
    connect(&m_readable, &QSocketNotifier::activated, this, &SerialLink::onReadable);
    connect(&m_writable, &QSocketNotifier::activated, this, &SerialLink::onWritable);
}

SerialLink::~SerialLink()
{
    close();
}

void SerialLink::open()
{
    if (m_device.isOpen()) {
        emit opened();
        return;
    }
    // Through its real name: lock files go by name, so two names of one
    // device (a link and the terminal) would otherwise lock apart.
    if (auto reason = m_device.open(devicePath())) {
        if (m_name.device != m_name.text)
            reason = QStringLiteral("%1: %2").arg(m_name.device, *reason);
        emit lost(*reason);
        return;
    }
    m_input.reserve(receiveCap);
    m_readable.setSocket(m_device.descriptor());
    m_readable.setEnabled(true);
    m_writable.setSocket(m_device.descriptor());
    m_writable.setEnabled(false);
    emit opened();
}

void SerialLink::close()
{
    // Before the descriptor goes: a notifier left on a closed one is polled
    // as invalid on every turn.
    m_readable.setEnabled(false);
    m_readable.setSocket(-1);
    m_writable.setEnabled(false);
    m_writable.setSocket(-1);
    m_input.clear();
    m_inputRead = 0;
    m_output.clear();
    m_outputSent = 0;
    m_device.close();
}

bool SerialLink::isOpen() const
{
    return m_device.isOpen();
}

qint64 SerialLink::bytesAvailable() const
{
    return m_input.size() - m_inputRead;
}

QByteArray SerialLink::read(qint64 maxSize)
{
    const Call call(*this);
    const qsizetype count = qsizetype(qBound(qint64(0), maxSize, bytesAvailable()));
    // A copy rather than a share of the buffer, which keeps its room.
    const QByteArray bytes(m_input.constData() + m_inputRead, count);
    m_inputRead += count;
    if (m_inputRead == m_input.size())
        dropInput();
    // There is room again for what the line holds back.
    if (isOpen() && !m_readable.isEnabled())
        m_readable.setEnabled(true);
    return bytes;
}

void SerialLink::clearInput()
{
    const Call call(*this);
    dropInput();
    if (!isOpen())
        return;
    ::tcflush(m_device.descriptor(), TCIFLUSH);
    m_readable.setEnabled(true);
}

// Emptied, keeping its room for the next reply.
void SerialLink::dropInput()
{
    m_input.resize(0);
    m_inputRead = 0;
}

// One read a notification, as large as there is room for: a reply comes
// whole in one, and whatever is left wakes the notifier again.
void SerialLink::onReadable()
{
    const int fd = m_device.descriptor();
    if (m_inputRead > 0) {
        m_input.remove(0, m_inputRead);
        m_inputRead = 0;
    }
    const qsizetype kept = m_input.size();
    const qsizetype room = receiveCap - kept;
    if (room <= 0) {
        m_readable.setEnabled(false);  // held back until read
        return;
    }
    m_input.resize(kept + room);
    const ssize_t count = ::read(fd, m_input.data() + kept, size_t(room));
    m_input.resize(kept + qMax<qsizetype>(count, 0));
    if (count > 0) {
        announceReceived();
        return;
    }
    if (count < 0 && (errno == EAGAIN || errno == EINTR))
        return;  // a notification for bytes a flush has since dropped
    // Nothing or a failure: only the descriptor can tell a lost line from
    // a false alarm.
    if (const auto loss = lossOf(fd))
        fail(*loss);
}

void SerialLink::write(const QByteArray &bytes)
{
    const Call call(*this);
    if (!isOpen())
        return;
    m_output += bytes;
    sendOutput();
}

qint64 SerialLink::bytesToWrite() const
{
    return m_output.size() - m_outputSent;
}

void SerialLink::dropOutput()
{
    const Call call(*this);
    m_output.clear();
    m_outputSent = 0;
    m_writable.setEnabled(false);
    if (isOpen())
        ::tcflush(m_device.descriptor(), TCOFLUSH);
}

// As much as the descriptor takes now, in as few calls as it allows; the
// write notifier is on only while something is left. Returns the bytes
// handed over, or -1 when the line failed (and is reported lost).
qint64 SerialLink::sendOutput()
{
    const qsizetype before = m_outputSent;
    const int fd = m_device.descriptor();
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
    if (count == 0) {
        if (const auto loss = lossOf(m_device.descriptor()))
            fail(*loss);
    }
}

QString SerialLink::devicePath() const
{
    const QFileInfo device(m_name.device);
    return device.exists() ? device.canonicalFilePath() : m_name.device;
}
