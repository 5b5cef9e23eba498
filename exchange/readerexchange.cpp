#include "readerexchange.h"

#include "readerlink.h"

#include <QDateTime>

#include <utility>

using namespace std::chrono;

ReaderExchange::ReaderExchange(const QString &portName, Waits waits, QObject *parent)
    : QObject(parent), m_portName(portName), m_waits(waits), m_quietWanted(waits.gap)
{
    m_waitTimer.setSingleShot(true);
    // A coarse timer may end a 5 s wait a quarter of a second early, and
    // a reader answering late in its allowed time would be cut off.
    m_waitTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_waitTimer, &QTimer::timeout, this, &ReaderExchange::onWaitTimeout);
}

ReaderExchange::~ReaderExchange() = default;

// Every change of phase passes here, so what entering each phase does is
// read in one place.
void ReaderExchange::enter(Phase phase)
{
    m_phase = phase;
    switch (phase) {
    case Phase::Idle:
        m_waitTimer.stop();
        if (m_link)
            m_link->setReceiving(false);
        // A port chosen during the exchange takes over only now, between
        // exchanges, whichever signal of the old link brought the end.
        if (m_pendingPortName)
            applyPortName(*std::exchange(m_pendingPortName, std::nullopt));
        return;
    case Phase::Deciding:
        m_waitTimer.stop();
        if (m_link)
            m_link->setReceiving(false);
        return;
    case Phase::Quieting:
        m_link->setReceiving(true);
        m_quietingStarted = steady_clock::now();
        return;
    case Phase::Writing:
        m_link->setReceiving(true);
        dropWaiting();
        m_link->clearInput();
        return;
    case Phase::Opening:
    case Phase::HeaderWait:
    case Phase::BodyWait:
        return;
    }
}

void ReaderExchange::setPortName(const QString &portName)
{
    if (isRunning()) {
        m_pendingPortName = portName;
        return;
    }
    applyPortName(portName);
}

void ReaderExchange::applyPortName(const QString &portName)
{
    const bool wasOpen = m_link && m_linkState != LinkState::Closed;
    retireLink();
    m_portName = portName;
    setLinkState(LinkState::Closed);
    if (wasOpen)
        openLink();
}

// The old link may be the one whose signal brought us here (a reply that
// completed the exchange, a loss): it is closed now but deleted only once
// that signal has returned.
void ReaderExchange::retireLink()
{
    if (!m_link)
        return;
    ReaderLink *old = m_link.release();
    old->disconnect(this);
    old->close();
    old->deleteLater();
}

void ReaderExchange::openLink()
{
    ensureLink();
    if (!m_link)
        return;
    if (m_link->isOpen()) {
        setLinkState(LinkState::Open);
        return;
    }
    m_linkNotes.clear();
    setLinkState(LinkState::Opening);
    m_link->open();
}

void ReaderExchange::closeLink()
{
    if (m_link)
        m_link->close();
    setLinkState(LinkState::Closed);
}

void ReaderExchange::ensureLink()
{
    if (m_link)
        return;
    const PortNameCheck check = parsePortName(m_portName);
    if (!check.name) {
        setLinkState(LinkState::Failed, check.error);
        return;
    }
    m_link = makeLink(*check.name);
    m_link->setParent(this);
    m_link->setReceiving(false);
    connect(m_link.get(), &ReaderLink::opened, this, &ReaderExchange::onOpened);
    connect(m_link.get(), &ReaderLink::lost, this, &ReaderExchange::onLost);
    connect(m_link.get(), &ReaderLink::bytesWritten, this, &ReaderExchange::onBytesWritten);
    // A link that connects again says the same again: kept once.
    connect(m_link.get(), &ReaderLink::noted, this, [this](const QString &note) {
        if (!m_linkNotes.contains(note))
            m_linkNotes.append(note);
        if (!m_notesToRecord.contains(note))
            m_notesToRecord.append(note);
        emit linkNoted(note);
    });
    connect(m_link.get(), &ReaderLink::readyRead, this, [this] {
        if (m_phase == Phase::Quieting)
            dropWaiting();
        else
            takeWaiting(false);
    });
}

void ReaderExchange::setLinkState(LinkState state, const QString &reason)
{
    if (state == m_linkState && reason == m_linkError)
        return;
    m_linkState = state;
    m_linkError = reason;
    emit linkStateChanged(state, reason);
}

void ReaderExchange::begin(const QString &request, std::optional<int> line, quint64 tag)
{
    ++m_serial;
    m_intake = {};
    m_clock.start();
    m_record = {};
    m_record.startedMs = QDateTime::currentMSecsSinceEpoch();
    m_record.port = m_portName;
    m_record.line = line;
    m_record.request = request;
    m_tag = tag;
    enter(Phase::Opening);
}

void ReaderExchange::refuse(const QString &request, const QString &refusal, std::optional<int> line, quint64 tag)
{
    if (isRunning())
        return;
    const InStart inStart(m_inStart);
    begin(request, line, tag);
    decide({ExchangeOutcome::Kind::Refused, refusal});
}

void ReaderExchange::start(const QString &request, RequestForm form, std::optional<int> line, quint64 tag)
{
    if (isRunning())
        return;
    const InStart inStart(m_inStart);
    begin(request, line, tag);
    RequestCheck check = checkRequest(request, form);
    if (!check.frame) {
        decide({ExchangeOutcome::Kind::Refused, check.refusal});
        return;
    }
    m_frame = std::move(check.frame->bytes);
    m_record.frame = m_frame;
    const quint64 serial = m_serial;
    emit requestSent(m_frame);
    if (serial != m_serial)
        return;  // a handler of requestSent cancelled it

    openLink();
    if (!m_link) {
        decide(portError(m_linkError));
        return;
    }
    // Still opening unless it was open already: a link that opens or fails
    // inside open() has moved the exchange on by now.
    if (m_phase == Phase::Opening && m_link->isOpen())
        quietThenSend();
}

void ReaderExchange::onOpened()
{
    setLinkState(LinkState::Open);
    if (m_phase == Phase::Opening)
        quietThenSend();
}

void ReaderExchange::onLost(const QString &reason)
{
    setLinkState(LinkState::Failed, reason);
    if (m_phase != Phase::Idle && m_phase != Phase::Deciding)
        decide(portError(reason));
}

// Bytes still coming from the last reply (a trailer, a late tail, noise)
// would be read as the start of the next one: the frame waits until the
// line has been quiet for a while. A line that never falls quiet gets the
// frame all the same after the body wait's length, and the record says so.
void ReaderExchange::quietThenSend()
{
    if (m_quietWanted <= 0us) {
        sendFrame();
        return;
    }
    enter(Phase::Quieting);
    checkQuiet();
}

void ReaderExchange::checkQuiet()
{
    dropWaiting();
    const auto now = steady_clock::now();
    const auto quiet = now - std::max(m_quietSince, m_link->lastArrival());
    if (quiet >= m_quietWanted) {
        sendFrame();
        return;
    }
    const auto spent = now - m_quietingStarted;
    if (spent >= m_waits.body) {
        m_record.noisy = true;
        sendFrame();
        return;
    }
    const auto next = std::min<nanoseconds>(m_quietWanted - quiet, m_waits.body - spent);
    m_waitTimer.start(ceil<milliseconds>(next));
}

void ReaderExchange::dropWaiting()
{
    m_record.dropped += std::exchange(m_pastFrame, 0) + m_link->takeDroppedUnread();
    if (const qint64 waiting = m_link->bytesAvailable(); waiting > 0)
        m_record.dropped += int(m_link->read(waiting).size());
}

void ReaderExchange::sendFrame()
{
    enter(Phase::Writing);
    m_writeStarted = nanoseconds(m_clock.nsecsElapsed());
    m_link->write(m_frame);
    onBytesWritten();
}

void ReaderExchange::onBytesWritten()
{
    if (m_phase != Phase::Writing)
        return;  // the link failed as it was written to, or took it all
    if (m_link->bytesToWrite() == 0)
        startHeaderWait();
    else
        m_waitTimer.start(m_waits.header);  // the line takes the frame still
}

// The reader cannot answer before the whole frame has reached it: the wait
// counts from the end of the frame's own time on the wire, since the system
// takes a frame into its buffers long before the line has sent it.
void ReaderExchange::startHeaderWait()
{
    enter(Phase::HeaderWait);
    const nanoseconds onWire = m_writeStarted + m_frame.size() * wireByteTime;
    const nanoseconds stillOnWire = std::max(nanoseconds(0), onWire - nanoseconds(m_clock.nsecsElapsed()));
    startWait(Wait::Header, m_waits.header + duration_cast<milliseconds>(stillOnWire));
    takeWaiting(false);
}

void ReaderExchange::onWaitTimeout()
{
    switch (m_phase) {
    case Phase::Quieting:
        checkQuiet();
        return;
    case Phase::Writing:
        m_link->dropOutput();
        decide({ExchangeOutcome::Kind::Timeout, QStringLiteral("Timeout - No response")});
        return;
    case Phase::HeaderWait:
    case Phase::BodyWait:
        takeWaiting(true);
        return;
    default:
        return;
    }
}

void ReaderExchange::startWait(Wait wait, milliseconds length)
{
    m_waitTimer.start(length);
    emit waitStarted(wait, length);
}

void ReaderExchange::takeWaiting(bool waitExpired)
{
    if (m_phase != Phase::HeaderWait && m_phase != Phase::BodyWait)
        return;
    // Everything that came is handed over at once: a line that goes next
    // takes no byte of the reply with it.
    if (const qint64 waiting = m_link->bytesAvailable(); waiting > 0)
        m_intake.arrive(m_link->read(waiting));
    const quint64 serial = m_serial;
    for (const QByteArray &piece : m_intake.take(waitExpired)) {
        if (piece.isEmpty())
            continue;
        emit replyRead(piece);
        if (serial != m_serial)
            return;  // a handler cancelled it
    }
    if (m_intake.phase() == ReplyIntake::Phase::Done) {
        decide(m_intake.outcome());
        return;
    }
    // Most replies come whole: then there is no body to wait for.
    if (m_phase == Phase::HeaderWait && m_intake.phase() == ReplyIntake::Phase::Body) {
        enter(Phase::BodyWait);
        startWait(Wait::Body, m_waits.body);
    }
}

ExchangeOutcome ReaderExchange::portError(const QString &reason) const
{
    return {ExchangeOutcome::Kind::PortError, QStringLiteral("Port error - %1: %2").arg(m_portName, reason)};
}

void ReaderExchange::cancel()
{
    if (!isRunning())
        return;
    if (m_phase == Phase::Writing)
        m_link->dropOutput();
    closeRecord({ExchangeOutcome::Kind::Cancelled, QStringLiteral("Cancelled")});
    ++m_serial;  // a report posted from inside start() is void now
    report();
}

void ReaderExchange::closeRecord(const ExchangeOutcome &outcome)
{
    m_record.outcome = outcome;
    m_record.link = std::exchange(m_notesToRecord, {});
    m_record.received = m_intake.reply();
    if (m_intake.phase() != ReplyIntake::Phase::Done)
        m_record.received += m_intake.unread();
    m_record.milliseconds = duration<double, std::milli>(nanoseconds(m_clock.nsecsElapsed())).count();
}

void ReaderExchange::decide(const ExchangeOutcome &outcome)
{
    if (m_phase == Phase::Idle || m_phase == Phase::Deciding)
        return;
    enter(Phase::Deciding);
    closeRecord(outcome);
    if (!m_inStart) {
        report();
        return;
    }
    // A handler may start the next exchange, which it cannot do from inside
    // start() itself: from there the outcome goes by the event loop.
    QMetaObject::invokeMethod(
        this,
        [this, serial = m_serial] {
            if (serial == m_serial && m_phase == Phase::Deciding)
                report();
        },
        Qt::QueuedConnection);
}

void ReaderExchange::report()
{
    const ExchangeRecord record = std::exchange(m_record, {});
    // A refused request left the line as it was; after a frame cut short or
    // an exchange broken off, its rest may still come, and takes longer.
    // What came with the end of the frame is the next frame's to drop.
    if (m_intake.phase() == ReplyIntake::Phase::Done)
        m_pastFrame = int(m_intake.unread().size());
    if (record.outcome.kind != ExchangeOutcome::Kind::Refused) {
        const bool unfinished = record.outcome.kind == ExchangeOutcome::Kind::Cancelled || m_intake.endedInsideFrame();
        m_quietWanted = unfinished ? microseconds(m_waits.settle) : m_waits.gap;
        m_quietSince = steady_clock::now();
    }
    enter(Phase::Idle);
    emit finished(record, m_tag);
}
