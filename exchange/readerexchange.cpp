#include "readerexchange.h"

#include "readerlink.h"

#include <QDateTime>

using namespace std::chrono;

ReaderExchange::ReaderExchange(const QString &portName, Waits waits, QObject *parent)
    : QObject(parent), m_portName(portName), m_waits(waits)
{
    m_waitTimer.setSingleShot(true);
    // A coarse timer may end a 5 s wait a quarter of a second early, and
    // a reader answering late in its allowed time would be cut off.
    m_waitTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_waitTimer, &QTimer::timeout, this, &ReaderExchange::onWaitTimeout);
}

ReaderExchange::~ReaderExchange() = default;

void ReaderExchange::setPortName(const QString &portName)
{
    if (m_running) {
        m_nextPortName = portName;
        return;
    }
    m_nextPortName.reset();
    const bool wasOpen = m_link && m_linkState != LinkState::Closed;
    m_link.reset();
    m_portName = portName;
    setLinkState(LinkState::Closed);
    if (wasOpen)
        openLink();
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
    connect(m_link.get(), &ReaderLink::readyRead, this, [this] {
        if (m_step == Step::Waiting)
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

void ReaderExchange::refuseTooLong(const QString &shown)
{
    if (m_running)
        return;
    const InStart inStart(m_inStart);
    begin(shown);
    finish({ExchangeOutcome::Kind::Refused, QStringLiteral("Invalid request - too long")});
}

void ReaderExchange::begin(const QString &request)
{
    m_running = true;
    m_step = Step::Checking;
    ++m_serial;
    m_intake = {};
    m_clock.start();
    m_record = {};
    m_record.startedMs = QDateTime::currentMSecsSinceEpoch();
    m_record.port = m_portName;
    m_record.request = request;
}

void ReaderExchange::start(const QString &request, RequestForm form)
{
    if (m_running)
        return;
    const InStart inStart(m_inStart);
    begin(request);
    RequestCheck check = checkRequest(request, form);
    if (!check.frame) {
        finish({ExchangeOutcome::Kind::Refused, check.refusal});
        return;
    }
    m_frame = std::move(check.frame->bytes);
    m_record.frame = m_frame;
    emit requestSent(check.frame->lrc, m_frame);
    if (m_step != Step::Checking)
        return;  // a handler of requestSent cancelled it

    m_step = Step::Opening;
    openLink();
    if (!m_link) {
        finish(portError(m_linkError));
        return;
    }
    // Still opening unless it was open already: a link that opens or fails
    // inside open() has moved the exchange on by now.
    if (m_step == Step::Opening && m_link->isOpen())
        sendFrame();
}

void ReaderExchange::onOpened()
{
    setLinkState(LinkState::Open);
    if (m_running && m_step == Step::Opening)
        sendFrame();
}

void ReaderExchange::onLost(const QString &reason)
{
    setLinkState(LinkState::Failed, reason);
    if (m_step != Step::Idle && m_step != Step::Decided)
        finish(portError(reason));
}

void ReaderExchange::sendFrame()
{
    m_step = Step::Writing;
    m_link->setReceiving(true);
    m_link->clearInput();
    m_writeStarted = nanoseconds(m_clock.nsecsElapsed());
    m_link->write(m_frame);
    onBytesWritten();
}

void ReaderExchange::onBytesWritten()
{
    if (m_step != Step::Writing)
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
    m_step = Step::Waiting;
    const nanoseconds onWire = m_writeStarted + m_frame.size() * wireByteTime;
    const nanoseconds stillOnWire = std::max(nanoseconds(0), onWire - nanoseconds(m_clock.nsecsElapsed()));
    startWait(m_waits.header + duration_cast<milliseconds>(stillOnWire));
    takeWaiting(false);
}

void ReaderExchange::onWaitTimeout()
{
    if (m_step == Step::Writing) {
        m_link->dropOutput();
        finish({ExchangeOutcome::Kind::Timeout, QStringLiteral("Timeout - No response")});
        return;
    }
    if (m_step == Step::Waiting)
        takeWaiting(true);
}

void ReaderExchange::startWait(milliseconds length)
{
    m_waitTimer.start(length);
    emit waitStarted(length);
}

void ReaderExchange::takeWaiting(bool waitExpired)
{
    while (m_step == Step::Waiting) {
        const auto size = m_intake.readSize(m_link->bytesAvailable(), waitExpired);
        if (!size)
            return;
        const ReplyIntake::Phase before = m_intake.phase();
        const QByteArray bytes = m_link->read(*size);
        if (!bytes.isEmpty()) {
            emit replyRead(bytes);
        }
        m_intake.accept(bytes);
        if (m_intake.phase() == ReplyIntake::Phase::Done) {
            finish(m_intake.outcome());
            return;
        }
        if (m_intake.phase() != before) {
            waitExpired = false;
            // Most replies come whole: then there is no body to wait for.
            if (!m_intake.readSize(m_link->bytesAvailable(), false))
                startWait(m_waits.body);
        }
    }
}

ExchangeOutcome ReaderExchange::portError(const QString &reason) const
{
    return {ExchangeOutcome::Kind::PortError, QStringLiteral("Port error - %1: %2").arg(m_portName, reason)};
}

void ReaderExchange::cancel()
{
    m_waitTimer.stop();
    if (m_link) {
        if (m_step == Step::Writing)
            m_link->dropOutput();
        m_link->setReceiving(false);
    }
    m_step = Step::Idle;
    m_running = false;
    ++m_serial;
    if (m_nextPortName)
        setPortName(*m_nextPortName);
}

void ReaderExchange::finish(const ExchangeOutcome &outcome)
{
    if (m_step == Step::Idle || m_step == Step::Decided)
        return;
    m_step = Step::Decided;
    m_waitTimer.stop();
    if (m_link)
        m_link->setReceiving(false);
    m_record.outcome = outcome;
    m_record.received = m_intake.reply();
    m_record.milliseconds = duration<double, std::milli>(nanoseconds(m_clock.nsecsElapsed())).count();
    if (!m_inStart) {
        report(ExchangeOutcome(outcome));
        return;
    }
    // A handler may start the next exchange, which it cannot do from inside
    // start() itself: from there the outcome goes by the event loop.
    QMetaObject::invokeMethod(
        this,
        [this, outcome = ExchangeOutcome(outcome), serial = m_serial]() mutable {
            if (serial == m_serial)
                report(std::move(outcome));
        },
        Qt::QueuedConnection);
}

void ReaderExchange::report(ExchangeOutcome outcome)
{
    m_running = false;
    m_step = Step::Idle;
    if (m_nextPortName)
        setPortName(*m_nextPortName);
    emit finished(outcome);
}
