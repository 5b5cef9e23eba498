#include "simulatedreader.h"

#include "terminallink.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <vector>
#include <cerrno>
#include <fcntl.h>
#include <sys/timerfd.h>
#include <termios.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

constexpr auto staleFrame = 100ms;   // a partial frame this old is noise
constexpr auto hangupDelay = 300ms;  // lets the utility take what was sent first
constexpr int requestHeader = 6;     // start, length (2), device, command (2)
constexpr auto lastStretch = 100us;  // waited out by the clock, not by a timer
// A stray byte this late would reach the utility after a quiet stretch that
// no line at 9600 baud leaves between bytes sent one after another.
constexpr auto strayTooLate = 2ms;

constexpr std::size_t lockedNumbersPassedOver = 16;

// Whether the serial port's lock file for `terminal` is there (LCK..pts_N
// in the lock folder): on a terminal just made it is always one left behind.
bool hasLeftLock(const QString &terminal)
{
    QString name = terminal.mid(QStringLiteral("/dev/").size());
    name.replace(u'/', u'_');
    return QFileInfo::exists(QStringLiteral("/var/lock/LCK..") + name);
}

quint8 lrcOf(const QByteArray &bytes)
{
    quint8 x = 0;
    for (char b : bytes)
        x ^= quint8(b);
    return x;
}

bool hasGoodLrc(const QByteArray &frame)
{
    const qsizetype n = frame.size();
    const quint8 x = lrcOf(frame.first(n - 2));
    return quint8(frame[n - 2]) == x && quint8(frame[n - 1]) == quint8(x ^ 0xFF);
}

// The request-by-request variety of --mix: good replies, every status,
// corrupted LRCs, wrong devices, trickled and split replies, stray bytes.
SimBehaviour mixed(SimBehaviour base, int request)
{
    // Every code the utility has a message for, then two it has none for.
    static constexpr std::array<quint8, 40> statuses{
        0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13,
        0x14, 0x15, 0x1D, 0x1E, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29,
        0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32, 0x33, 0x0A, 0xFF};
    switch (request % 8) {
    case 1:
        base.status = statuses[(request / 8) % statuses.size()];
        break;
    case 2:
        base.corruptLrc = true;
        break;
    case 3:
        base.device = 0x04;
        break;
    case 4:
        base.byteGap = 200us;
        break;
    case 5:
        base.stray = QByteArray::fromHex("55AA01");
        break;
    case 6:
        base.splitAt = 3;
        base.splitPause = 3ms;
        break;
    default:
        break;
    }
    return base;
}

}

SimulatedReader::SimulatedReader(SimBehaviour behaviour, QObject *parent)
    : QObject(parent), m_behaviour(std::move(behaviour))
{
    m_staleTimer.setSingleShot(true);
    m_staleTimer.setInterval(staleFrame);
    connect(&m_staleTimer, &QTimer::timeout, this, [this] { m_in.clear(); });
    m_noiseTimer.setSingleShot(true);
    connect(&m_noiseTimer, &QTimer::timeout, this, [this] {
        // Every byte value, start bytes among them, as a line picks up.
        QByteArray noise(32, Qt::Uninitialized);
        for (int i = 0; i < noise.size(); ++i)
            noise[i] = char((m_bytesSent + i * 37) & 0xFF);
        sendRaw(noise);
    });
    m_hangupTimer.setSingleShot(true);
    connect(&m_hangupTimer, &QTimer::timeout, this, &SimulatedReader::hangUp);
    m_clock.start();
}

SimulatedReader::~SimulatedReader()
{
    closeTerminal();
    if (m_timerFd >= 0)
        ::close(m_timerFd);
}

bool SimulatedReader::listen(const QString &linkPath)
{
    m_linkPath = linkPath;
    m_timerFd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_timerFd < 0) {
        m_error = QStringLiteral("timerfd: %1").arg(qt_error_string(errno));
        return false;
    }
    m_timerNotifier = std::make_unique<QSocketNotifier>(m_timerFd, QSocketNotifier::Read);
    connect(m_timerNotifier.get(), &QSocketNotifier::activated, this, [this] {
        quint64 expirations = 0;
        [[maybe_unused]] const auto n = ::read(m_timerFd, &expirations, sizeof expirations);
        sendDue();
    });
    return openTerminal();
}

QString SimulatedReader::portName() const
{
    return m_linkPath.isEmpty() ? m_terminalPath : m_linkPath;
}

bool SimulatedReader::openTerminal()
{
    // A new terminal takes a number a killed program may have left a lock
    // file for; another user could then not open it. Such numbers are held
    // while another is taken, then let go.
    std::vector<int> passedOver;
    for (;;) {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
            m_error = QStringLiteral("pseudo-terminal: %1").arg(qt_error_string(errno));
            for (const int held : passedOver)
                ::close(held);
            return false;
        }
        m_terminalPath = QString::fromLocal8Bit(::ptsname(m_master));
        if (passedOver.size() >= lockedNumbersPassedOver || !hasLeftLock(m_terminalPath))
            break;
        passedOver.push_back(m_master);
    }
    for (const int held : passedOver)
        ::close(held);

    // Holding the terminal's own side open keeps the master from seeing a
    // hang-up each time the utility closes the port.
    m_heldSlave = ::open(::ptsname(m_master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_heldSlave < 0) {
        m_error = QStringLiteral("%1: %2").arg(m_terminalPath, qt_error_string(errno));
        return false;
    }
    termios raw{};
    ::tcgetattr(m_heldSlave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(m_heldSlave, TCSANOW, &raw);

    if (!m_linkPath.isEmpty()) {
        std::optional<QString> failure = linkRefusal(m_linkPath, m_linkedTerminal);
        if (!failure)
            failure = pointLink(m_linkPath, m_terminalPath);
        if (failure) {
            m_error = *failure;
            return false;
        }
        m_linkedTerminal = m_terminalPath;
    }

    m_readNotifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
    connect(m_readNotifier.get(), &QSocketNotifier::activated, this, &SimulatedReader::onReadable);
    m_writeNotifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Write);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier.get(), &QSocketNotifier::activated, this, &SimulatedReader::writeOut);
    return true;
}

void SimulatedReader::closeTerminal()
{
    m_readNotifier.reset();
    m_writeNotifier.reset();
    if (m_heldSlave >= 0)
        ::close(m_heldSlave);
    if (m_master >= 0)
        ::close(m_master);
    m_heldSlave = m_master = -1;
    m_in.clear();
    m_out.clear();
    m_pending.clear();
}

void SimulatedReader::sendRaw(const QByteArray &bytes)
{
    m_out += bytes;
    writeOut();
}

void SimulatedReader::onReadable()
{
    std::array<char, 4096> buffer;
    qint64 received = 0;
    for (;;) {
        const ssize_t n = ::read(m_master, buffer.data(), buffer.size());
        if (n <= 0)
            break;
        m_in.append(buffer.data(), n);
        received += n;
    }
    if (received == 0)
        return;
    m_bytesReceived += received;
    m_staleTimer.start();
    m_noiseTimer.stop();

    for (;;) {
        const qsizetype start = m_in.indexOf('\x01');
        m_in.remove(0, start < 0 ? m_in.size() : start);
        if (m_in.size() < 3)
            return;
        const int length = quint8(m_in[1]) | quint8(m_in[2]) << 8;
        if (length < requestHeader + 2) {
            m_in.remove(0, 1);
            continue;
        }
        if (m_in.size() < length)
            return;
        const QByteArray frame = m_in.first(length);
        m_in.remove(0, length);
        dropOverdueStray(std::chrono::nanoseconds(m_clock.nsecsElapsed()));
        emit requestReceived(frame);
        answer(frame);
    }
}

QByteArray SimulatedReader::replyTo(const QByteArray &request, const SimBehaviour &behaviour)
{
    if (!behaviour.fixedReply.isEmpty())
        return behaviour.fixedReply;

    quint8 status = 0x00;
    if (behaviour.status)
        status = *behaviour.status;
    else if (!hasGoodLrc(request))
        status = 0x15;
    else if (quint8(request[3]) != 0x03)
        status = 0x0E;

    const QByteArray data = request.mid(requestHeader, request.size() - requestHeader - 2);
    const int length = requestHeader + 1 + int(data.size()) + 2;
    QByteArray reply;
    reply.append(char(0x01));
    reply.append(char(length & 0xFF));
    reply.append(char(length >> 8));
    reply.append(char(behaviour.device));
    reply.append(request.mid(4, 2));
    reply.append(char(status));
    reply.append(data);
    const quint8 x = lrcOf(reply);
    reply.append(char(x));
    reply.append(char(x ^ 0xFF));
    if (behaviour.corruptLrc)
        reply.back() = char(reply.back() ^ 0x5A);
    return reply;
}

void SimulatedReader::answer(const QByteArray &request)
{
    ++m_requests;
    const SimBehaviour behaviour = m_behaviour.mix ? mixed(m_behaviour, m_requests) : m_behaviour;
    const bool hangsUp = behaviour.hangupOn == m_requests;

    std::vector<Chunk> chunks;
    if (!behaviour.silent) {
        QByteArray reply = replyTo(request, behaviour);
        const bool truncated = behaviour.truncateTo >= 0 && behaviour.truncateTo < reply.size();
        if (truncated)
            reply.truncate(behaviour.truncateTo);
        for (qsizetype k = 0; k < reply.size(); ++k) {
            std::chrono::nanoseconds due = behaviour.paced
                ? std::chrono::nanoseconds(SimBehaviour::wireByteTime * (request.size() + k + 1))
                : std::chrono::nanoseconds(behaviour.byteGap * k);
            if (behaviour.splitAt >= 0 && k >= behaviour.splitAt)
                due += behaviour.splitPause;
            if (!chunks.empty() && chunks.back().due == due)
                chunks.back().bytes.append(reply[k]);
            else
                chunks.push_back({due, QByteArray(1, reply[k])});
        }
        if (!truncated && !behaviour.stray.isEmpty()) {
            const std::chrono::nanoseconds last = chunks.empty() ? 0ns : chunks.back().due;
            if (behaviour.strayGap > 0us) {
                for (qsizetype k = 0; k < behaviour.stray.size(); ++k)
                    chunks.push_back({last + behaviour.strayGap * (k + 1), QByteArray(1, behaviour.stray[k]), true});
            } else {
                chunks.push_back({last, behaviour.stray, true});
            }
        }
    }
    if (hangsUp) {
        const auto lastDue = chunks.empty() ? 0ns : chunks.back().due;
        m_hangupTimer.start(std::chrono::duration_cast<std::chrono::milliseconds>(lastDue) + hangupDelay);
    }
    schedule(std::move(chunks));
}

void SimulatedReader::schedule(std::vector<Chunk> chunks)
{
    const std::chrono::nanoseconds now{m_clock.nsecsElapsed()};
    for (Chunk &chunk : chunks) {
        chunk.due += now;
        m_pending.push_back(std::move(chunk));
    }
    sendDue();
}

// Stray bytes are on a real line on time; here a late wake-up of this
// process may still hold them. Those that fell due before a request came,
// or long enough ago that the utility saw the line fall quiet, would follow
// a frame that rightly waited for a quiet line, so they are dropped instead.
void SimulatedReader::dropOverdueStray(std::chrono::nanoseconds dueBefore)
{
    const auto late = [&](const Chunk &c) { return c.stray && c.due <= dueBefore; };
    for (const Chunk &c : m_pending) {
        if (late(c))
            m_strayDropped += int(c.bytes.size());
    }
    std::erase_if(m_pending, late);
}

void SimulatedReader::sendDue()
{
    for (;;) {
        // Woken late, with a request already in: that request goes first,
        // so that stray bytes it should have found on the line are dropped.
        if (!m_pending.empty() && m_pending.front().stray && m_master >= 0)
            onReadable();
        const std::chrono::nanoseconds now{m_clock.nsecsElapsed()};
        dropOverdueStray(now - strayTooLate);
        auto firstLater = std::find_if(m_pending.begin(), m_pending.end(), [&](const Chunk &c) { return c.due > now; });
        for (auto it = m_pending.begin(); it != firstLater; ++it)
            m_out += it->bytes;
        m_pending.erase(m_pending.begin(), firstLater);
        writeOut();

        if (m_pending.empty()) {
            // Quiet from here on, unless the utility has more to ask.
            if (m_behaviour.noiseWhenIdle.count() > 0)
                m_noiseTimer.start(m_behaviour.noiseWhenIdle);
            return;
        }
        // The timer is set a little early and the last stretch is waited
        // out on the clock: a timer's wake-up comes tens of microseconds
        // late, and a paced reply that left late would be charged to the
        // client that reads it.
        const auto due = m_pending.front().due;
        if (due - now > lastStretch) {
            const auto wait = due - now - lastStretch;
            itimerspec nextDue{};
            nextDue.it_value.tv_sec = std::chrono::duration_cast<std::chrono::seconds>(wait).count();
            nextDue.it_value.tv_nsec = (wait - std::chrono::seconds(nextDue.it_value.tv_sec)).count();
            ::timerfd_settime(m_timerFd, 0, &nextDue, nullptr);
            return;
        }
        while (std::chrono::nanoseconds(m_clock.nsecsElapsed()) < due) {
        }
    }
}

void SimulatedReader::writeOut()
{
    while (!m_out.isEmpty() && m_master >= 0) {
        const ssize_t n = ::write(m_master, m_out.constData(), m_out.size());
        if (n <= 0)
            break;
        m_bytesSent += n;
        m_out.remove(0, n);
    }
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(!m_out.isEmpty());
}

void SimulatedReader::hangUp()
{
    closeTerminal();
    emit hungUp();
    if (openTerminal())
        emit terminalChanged(m_terminalPath);
}
