#include "readerexchange.h"

#include "linkfactory.h"

#include <QDateTime>

#include <utility>

using namespace std::chrono;

ReaderExchange::ReaderExchange(const QString &portName, Waits waits, QObject *parent)
    : QObject(parent), m_portName(portName), m_waits(waits)
{
    m_line.quiet = waits.gap;
    m_waitTimer.setSingleShot(true);
    // A coarse timer may end a 5 s wait a quarter of a second early, and
    // a reader answering late in its allowed time would be cut off.
    m_waitTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_waitTimer, &QTimer::timeout, this, &ReaderExchange::onWaitTimeout);
    connect(&m_quietAlarm, &PreciseAlarm::expired, this, [this] {
        if (stage() == Stage::Quieting)
            checkQuiet();
    });
}

ReaderExchange::~ReaderExchange() = default;

// Every change of stage passes here, so what entering each stage does is
// read in one place.
void ReaderExchange::enter(Stage stage)
{
    m_running->stage = stage;
    switch (stage) {
    case Stage::Deciding:
        m_waitTimer.stop();
        return;
    case Stage::Reconnecting:
        // What the new connection brings before the frame is dropped and
        // counted, like any byte before a frame.
        m_link->setReceiving(true);
        return;
    case Stage::Quieting:
        m_link->setReceiving(true);
        m_running->quietingStarted = steady_clock::now();
        return;
    case Stage::Writing:
        m_link->setReceiving(true);
        dropWaiting();
        m_link->clearInput();
        return;
    case Stage::Idle:
    case Stage::Starting:
    case Stage::Opening:
    case Stage::HeaderWait:
    case Stage::BodyWait:
        return;
    }
}

milliseconds ReaderExchange::clearingLeft() const
{
    if (!m_line.clearing)
        return 0ms;
    const auto from = m_link ? std::max(m_line.since, m_link->lastArrival()) : m_line.since;
    const auto left = from + m_line.quiet - steady_clock::now();
    return left > 0ns ? ceil<milliseconds>(left) : 0ms;
}

void ReaderExchange::setPortName(const QString &portName)
{
    if (isRunning()) {
        m_pendingPortName = portName;
        return;
    }
    m_pendingPortName.reset();
    applyPortName(portName);
}

void ReaderExchange::applyPortName(const QString &portName)
{
    const bool wasOpen = m_link && m_linkState != LinkState::Closed;
    retireLink();
    m_portName = portName;
    m_line = {};
    m_line.quiet = m_waits.gap;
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
    if (m_link)
        m_link->open();
}

void ReaderExchange::closeLink()
{
    // The next connection is a new one anyway.
    m_line.unanswered = false;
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
    connect(m_link.get(), &ReaderLink::readyRead, this, &ReaderExchange::onReadyRead);
}

void ReaderExchange::setLinkState(LinkState state, const QString &reason)
{
    if (state == m_linkState && reason == m_linkError)
        return;
    m_linkState = state;
    m_linkError = reason;
    emit linkStateChanged(state, reason);
}

void ReaderExchange::begin(const QString &request, std::optional<qint64> line, quint64 tag)
{
    Running &running = m_running.emplace();
    running.id = ++m_lastId;
    running.tag = tag;
    running.clock.start();
    running.record.startedMs = QDateTime::currentMSecsSinceEpoch();
    running.record.port = m_portName;
    running.record.line = line;
    running.record.request = request;
}

void ReaderExchange::refuse(const QString &request, const QString &refusal, std::optional<qint64> line, quint64 tag)
{
    if (isRunning())
        return;
    begin(request, line, tag);
    QMetaObject::invokeMethod(
        this,
        [this, id = m_running->id, refusal] {
            if (stillRuns(id))
                decide({ExchangeOutcome::Kind::Refused, refusal});
        },
        Qt::QueuedConnection);
}

void ReaderExchange::start(const QString &request, RequestForm form, std::optional<qint64> line, quint64 tag)
{
    if (isRunning())
        return;
    begin(request, line, tag);
    QMetaObject::invokeMethod(
        this,
        [this, id = m_running->id, form] {
            if (stillRuns(id))
                proceed(form);
        },
        Qt::QueuedConnection);
}

void ReaderExchange::proceed(RequestForm form)
{
    const quint64 id = m_running->id;
    enter(Stage::Opening);
    // The port it runs on, should a change have come since start().
    m_running->record.port = m_portName;
    RequestCheck check = checkRequest(m_running->record.request, form);
    if (!check.frame) {
        decide({ExchangeOutcome::Kind::Refused, check.refusal});
        return;
    }
    m_running->frame = std::move(check.frame->bytes);
    emit requestFramed(m_running->frame);
    if (!stillRuns(id))
        return;
    openLink();
    if (!stillRuns(id))
        return;
    if (!m_link) {
        decide(portError(m_linkError));
        return;
    }
    // Still opening unless it was open already: a link that opens or fails
    // inside open() has moved the exchange on by now.
    if (stage() == Stage::Opening && m_link->isOpen())
        linkReady();
}

void ReaderExchange::onOpened()
{
    const Stage was = stage();
    const quint64 id = m_running ? m_running->id : 0;
    setLinkState(LinkState::Open);
    if ((was == Stage::Opening || was == Stage::Reconnecting) && stillRuns(id) && stage() == was)
        linkReady();
}

void ReaderExchange::onLost(const QString &reason)
{
    const quint64 id = m_running ? m_running->id : 0;
    m_line.unanswered = false;
    setLinkState(LinkState::Failed, reason);
    // One that has not begun yet opens the link again itself.
    if (stillRuns(id) && stage() != Stage::Starting && stage() != Stage::Deciding)
        decide(portError(reason));
}

void ReaderExchange::onReadyRead()
{
    switch (stage()) {
    case Stage::Idle:
    case Stage::Starting:
        dropBetweenExchanges();
        return;
    case Stage::Opening:
    case Stage::Reconnecting:
    case Stage::Quieting:
        dropWaiting();
        return;
    case Stage::HeaderWait:
    case Stage::BodyWait:
        takeWaiting(false);
        return;
    case Stage::Writing:  // taken once the frame is out and the wait begins
    case Stage::Deciding:
        return;
    }
}

// Between exchanges nobody reads: what comes while the line is cleared of
// an exchange cut short is counted for the next record, anything later is
// dropped as it comes (and counted by the link, for the next record too).
void ReaderExchange::dropBetweenExchanges()
{
    if (clearingLeft() > 0ms) {
        if (const qint64 waiting = m_link->bytesAvailable(); waiting > 0)
            m_line.dropped += int(m_link->read(waiting).size());
        return;
    }
    m_link->setReceiving(false);
    m_link->clearInput();
}

// The last frame got nothing back. Over a connection its answer may still
// come, retransmitted seconds late, and would be read as this frame's: a
// new connection leaves it behind with the old one.
void ReaderExchange::linkReady()
{
    if (std::exchange(m_line.unanswered, false) && m_link->isConnection()) {
        enter(Stage::Reconnecting);
        m_link->close();
        m_link->open();
        return;
    }
    quietThenSend();
}

// Bytes still coming from the last reply (a trailer, a late tail, noise)
// would be read as the start of the next one: the frame waits until the
// line has been quiet for a while. A line that never falls quiet gets the
// frame all the same after the body wait's length, and the record says so.
void ReaderExchange::quietThenSend()
{
    if (m_line.quiet <= 0us) {
        sendFrame();
        return;
    }
    const quint64 id = m_running->id;
    enter(Stage::Quieting);
    checkQuiet();
    if (!stillRuns(id) || stage() != Stage::Quieting)
        return;
    if (const milliseconds left = clearingLeft(); left > 0ms)
        emit waitStarted(Wait::Clearing, left);
}

void ReaderExchange::checkQuiet()
{
    dropWaiting();
    const auto now = steady_clock::now();
    const auto from = std::max(m_line.since, m_link->lastArrival());
    const auto quiet = now - from;
    if (quiet >= m_line.quiet) {
        sendFrame();
        return;
    }
    // Chatter is judged only once the last exchange could no longer be
    // answered.
    const auto spent = now - std::max(m_running->quietingStarted, m_line.since);
    if (spent >= m_waits.body) {
        m_running->record.noisy = true;
        sendFrame();
        return;
    }
    const auto next = std::min<nanoseconds>(m_line.quiet - quiet, m_waits.body - spent);
    m_quietAlarm.start(now + next);
}

void ReaderExchange::dropWaiting()
{
    m_running->record.dropped += std::exchange(m_line.dropped, 0) + m_link->takeDroppedUnread();
    if (const qint64 waiting = m_link->bytesAvailable(); waiting > 0)
        m_running->record.dropped += int(m_link->read(waiting).size());
}

void ReaderExchange::sendFrame()
{
    const quint64 id = m_running->id;
    enter(Stage::Writing);
    m_line.clearing = false;
    m_running->writeStarted = nanoseconds(m_running->clock.nsecsElapsed());
    m_running->record.frame = m_running->frame;
    m_link->write(m_running->frame);
    m_waitTimer.start(writeStall);
    emit requestSent(m_running->frame);
    if (stillRuns(id))
        onBytesWritten();
}

// Each piece the line takes gives it another stall's length for the rest.
void ReaderExchange::onBytesWritten()
{
    if (stage() != Stage::Writing)
        return;  // the link failed as it was written to, or took it all
    if (m_link->bytesToWrite() == 0)
        startHeaderWait();
    else
        m_waitTimer.start(writeStall);
}

// The reader cannot answer before the whole frame has reached it: the wait
// counts from the end of the frame's own time on the wire, since the system
// takes a frame into its buffers long before the line has sent it.
void ReaderExchange::startHeaderWait()
{
    const quint64 id = m_running->id;
    enter(Stage::HeaderWait);
    const nanoseconds onWire = m_running->writeStarted + m_running->frame.size() * wireByteTime;
    const nanoseconds stillOnWire = std::max(nanoseconds(0), onWire - nanoseconds(m_running->clock.nsecsElapsed()));
    startWait(Wait::Header, m_waits.header + duration_cast<milliseconds>(stillOnWire));
    if (stillRuns(id))
        takeWaiting(false);
}

void ReaderExchange::onWaitTimeout()
{
    switch (stage()) {
    case Stage::Quieting:
        checkQuiet();
        return;
    case Stage::Writing:
        m_link->dropOutput();
        decide(portError(QStringLiteral("the port took nothing for %1 s").arg(writeStall.count())));
        return;
    case Stage::HeaderWait:
    case Stage::BodyWait:
        takeWaiting(true);
        return;
    case Stage::Idle:
    case Stage::Starting:
    case Stage::Opening:
    case Stage::Reconnecting:
    case Stage::Deciding:
        return;
    }
}

void ReaderExchange::startWait(Wait wait, milliseconds length)
{
    m_running->answerBy = steady_clock::now() + length;
    m_waitTimer.start(length);
    emit waitStarted(wait, length);
}

void ReaderExchange::takeWaiting(bool waitExpired)
{
    if (stage() != Stage::HeaderWait && stage() != Stage::BodyWait)
        return;
    const quint64 id = m_running->id;
    ReplyIntake &intake = m_running->intake;
    // Everything that came is handed over at once: a line that goes next
    // takes no byte of the reply with it.
    if (const qint64 waiting = m_link->bytesAvailable(); waiting > 0)
        intake.arrive(m_link->read(waiting));
    for (const QByteArray &piece : intake.take(waitExpired)) {
        if (piece.isEmpty())
            continue;
        emit replyRead(piece);
        if (!stillRuns(id))
            return;  // a handler cancelled it
    }
    if (intake.progress() == ReplyIntake::Progress::Done) {
        decide(intake.outcome());
        return;
    }
    // Most replies come whole: then there is no body to wait for.
    if (stage() == Stage::HeaderWait && intake.progress() == ReplyIntake::Progress::Body) {
        enter(Stage::BodyWait);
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
    if (stage() == Stage::Writing)
        m_link->dropOutput();
    closeRecord({ExchangeOutcome::Kind::Cancelled, QStringLiteral("Cancelled")});
    report();
}

void ReaderExchange::closeRecord(const ExchangeOutcome &outcome)
{
    ExchangeRecord &record = m_running->record;
    const ReplyIntake &intake = m_running->intake;
    record.outcome = outcome;
    record.link = std::exchange(m_notesToRecord, {});
    record.received = intake.reply();
    if (intake.progress() != ReplyIntake::Progress::Done)
        record.received += intake.unread();
    record.milliseconds = duration<double, std::milli>(nanoseconds(m_running->clock.nsecsElapsed())).count();
}

void ReaderExchange::decide(const ExchangeOutcome &outcome)
{
    if (!m_running || stage() == Stage::Deciding)
        return;
    enter(Stage::Deciding);
    closeRecord(outcome);
    report();
}

// The exchange is gone before anybody hears of it: a handler of finished()
// finds the exchange idle, and the line as the next frame will find it.
void ReaderExchange::report()
{
    const Running ended = std::move(*m_running);
    m_running.reset();
    m_waitTimer.stop();
    if (ended.record.frame) {
        const auto now = steady_clock::now();
        const bool cancelled = ended.record.outcome.kind == ExchangeOutcome::Kind::Cancelled;
        const ReplyIntake &intake = ended.intake;
        // An exchange broken off may still be answered until its wait would
        // have run out (a frame cut short, a whole wait); a reply that ended
        // inside its frame may still bring its rest. Either takes the
        // clearing quiet after that.
        m_line.clearing = cancelled || intake.endedInsideFrame();
        m_line.quiet = m_line.clearing ? microseconds(m_waits.clearingQuiet) : m_waits.gap;
        m_line.since = cancelled ? std::max(now, ended.answerBy.value_or(now + m_waits.header)) : now;
        // What came with the end of the frame is the next frame's to drop.
        if (intake.progress() == ReplyIntake::Progress::Done)
            m_line.dropped += int(intake.unread().size());
        m_line.unanswered = intake.reply().isEmpty() && intake.unread().isEmpty() && m_link && m_link->isOpen();
    }
    if (m_link)
        m_link->setReceiving(m_line.clearing);
    emit finished(ended.record, ended.tag);
    // A port chosen during the exchange takes over only now, between
    // exchanges: a handler that started the next one has not touched the
    // link yet, and that one runs on the new port.
    if (m_pendingPortName)
        applyPortName(*std::exchange(m_pendingPortName, std::nullopt));
}
