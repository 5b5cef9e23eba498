/*
 * Runs a script against one port. advance() is the engine: it reads items until it has to wait,
 * and is called again by the timer, the script source, the opened link or a finished exchange. A
 * request stays pending after its reply while the check lines behind it are collected; the next
 * other item or the round's end makes settle() judge, record and report it. Connections to network
 * hosts take turns at a gate shared with the other ports, and what is held there must be given
 * back. end() closes the run and emits done() once.
 */
#include "portrun.h"

#include "connectgate.h"
#include "hextext.h"
#include "reportset.h"
#include "runoutput.h"
#include "scriptsource.h"

#include <QDateTime>
#include <QJsonArray>

namespace {

using Kind = ExchangeOutcome::Kind;

}

// Nothing is opened yet; that waits for start(). The port wait is handed openLink(), so each of
// its retries goes through the gate as well.
PortRun::PortRun(const QString &portName, const QString &dut, int index, ExchangeWaits waits,
                 std::unique_ptr<ScriptSource> source, RunShared &shared, QObject *parent)
    : QObject(parent), m_exchange(portName, waits), m_dut(dut),
      m_portWait(m_exchange, shared.settings.waitPort, [this] { openLink(); }),
      m_source(std::move(source)), m_shared(shared), m_index(index)
{
    // Set for network ports only. Whether it is set decides if the gate is used at all.
    if (const PortNameCheck check = parsePortName(portName); check.name && check.name->isNetwork())
        m_host = check.name->host;
    // Each wait wakes advance() once. The precise type matters for short intervals, which Qt's
    // coarse timers may miss by a few percent.
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &PortRun::advance);
    connect(&m_exchange, &ReaderExchange::linkStateChanged, this, &PortRun::onLinkState);
    connect(&m_exchange, &ReaderExchange::finished, this, &PortRun::onFinished);
    m_source->whenAvailable = [this] { advance(); };
    if (m_shared.settings.verbose) {
        // What was dropped before the frame is said before it, in the order
        // it happened.
        connect(&m_exchange, &ReaderExchange::requestSent, this, [this](const QByteArray &frame) {
            if (const ExchangeRecord *soFar = m_exchange.recordSoFar())
                traceDropped(*soFar);
            trace("sent", HexText::fromBytes(frame, u' '));
        });
        connect(&m_exchange, &ReaderExchange::replyRead, this,
                [this](const QByteArray &bytes) { trace("read", HexText::fromBytes(bytes, u' ')); });
        connect(&m_exchange, &ReaderExchange::linkNoted, this, [this](const QString &note) { trace("link", note); });
    }
}

PortRun::~PortRun() = default;

void PortRun::start()
{
    // The port is opened once, before the first line of the script is
    // read; a port that will not open ends this port's run.
    openLink();
}

// Every try to connect, --wait-port's again and again too, waits its turn
// at the gate: a server that hangs on many connections at once is no
// kinder to the tries of a waiting port.
void PortRun::openLink()
{
    // A serial port has no server to spare, so it goes straight to the link.
    if (!m_host) {
        m_exchange.openLink();
        return;
    }
    // Set before enter(), so that a turn granted within that very call still leaves it false.
    // While it is set, advance() does nothing.
    m_waitingForGate = true;
    m_shared.gate->enter(*m_host, this, [this] {
        m_waitingForGate = false;
        m_holdsGate = true;
        // The run may have ended while it queued. The turn is then handed back at once, or the
        // other ports would wait for it.
        if (m_ended)
            releaseGate();
        else
            m_exchange.openLink();
    });
}

// Only Open and Failed settle a try to connect; the states between keep the turn at the gate. Once
// the port has been opened, later changes matter here only for the gate, and what becomes of a
// request arrives through onFinished().
void PortRun::onLinkState(ReaderExchange::LinkState state, const QString &reason)
{
    using State = ReaderExchange::LinkState;
    if (state != State::Open && state != State::Failed)
        return;
    // Comes before the retry below, which has to queue for a fresh turn.
    releaseGate();
    if (m_opened || m_ended)
        return;
    if (state == State::Failed) {
        // True means that another try will follow, so the failure is neither reported nor the end
        // of the run.
        if (m_portWait.tryAgain())
            return;
        const QString message = QStringLiteral("cannot open %1: %2").arg(portName(), reason);
        m_shared.output->diagnostic(QStringLiteral("q7265-send: ") + message);
        if (m_shared.reports && !m_shared.reports->addError(m_index, QStringLiteral("open %1").arg(portName()), message))
            m_shared.output->diagnostic(QStringLiteral("q7265-send: ") + m_shared.reports->failure());
        end(2);
        return;
    }
    m_opened = true;
    advance();
}

// Harmless to call when no turn is held, which lets each way out call it. The flag is set only
// where m_host is known, so the host is there to name. It is cleared before leave(), so a nested
// call does not give the turn back twice.
void PortRun::releaseGate()
{
    if (!m_holdsGate)
        return;
    m_holdsGate = false;
    m_shared.gate->leave(*m_host);
}

// Can be called at any moment: the loop's condition makes it a no-op while a request is running, a
// pause or interval is being waited out, the gate is awaited, or the run is not yet open or
// already over.
void PortRun::advance()
{
    while (m_opened && !m_ended && !m_exchange.isRunning() && !m_timer.isActive() && !m_waitingForGate) {
        // A request already read but not yet sent. Stop and time limit are checked here, after the
        // interval, since either may have come during the wait.
        if (m_nextRequest) {
            if (m_shared.stopping || m_shared.timeUp()) {
                end();
                return;
            }
            // Counted from start to start: with an interval of 200 ms and 150 ms gone since the
            // last request began, the timer waits 50 ms more. Before the first request the clock
            // is not valid, so that one goes at once.
            const auto interval = leastApart();
            if (m_lastStart.isValid() && m_lastStart.elapsed() < interval.count()) {
                m_timer.start(interval - std::chrono::milliseconds(m_lastStart.elapsed()));
                return;
            }
            // Taken out before the launch, so that a nested advance() cannot send the same request
            // again.
            const ScriptItem item = std::move(*m_nextRequest);
            m_nextRequest.reset();
            launch(item);
            return;
        }
        ScriptItem item;
        switch (m_source->next(item)) {
        case ScriptSource::State::Ready:
            // Check lines belong to the request before them and must not settle it; reading simply
            // goes on.
            if (item.content.kind == ScriptLine::Kind::Expect || item.content.kind == ScriptLine::Kind::Measure
                || item.content.kind == ScriptLine::Kind::Capture) {
                // The script's order puts every such line after a request.
                if (m_pending)
                    takeCheck(item.content);
                continue;
            }
            // Any other line means the pending request has all its checks, so it is judged before
            // this item takes effect.
            if (!settle())
                return;
            if (m_shared.stopping) {
                end();
                return;
            }
            switch (item.content.kind) {
            case ScriptLine::Kind::Request:
                // Not sent from here: the next turn of the loop picks it up and applies the
                // interval.
                m_nextRequest = std::move(item);
                break;
            case ScriptLine::Kind::Pause:
                // The running timer ends the loop through its condition. A pause of zero starts
                // none, and reading goes on without a trip through the event loop.
                if (item.content.pause.count() > 0)
                    m_timer.start(item.content.pause);
                break;
            case ScriptLine::Kind::Note:
                if (!note(item))
                    return;
                break;
            default:
                break;
            }
            continue;
        // The last request stays pending, as more checks for it may still arrive. whenAvailable
        // brings the run back here.
        case ScriptSource::State::Waiting:
            return;
        case ScriptSource::State::RoundEnded: {
            if (!settle())
                return;
            // 0 means no limit; with 3, the round numbered 3 is the last. rewind() stands last in
            // the condition, so the source is rewound only when another round is really due, and a
            // source that cannot rewind ends the run.
            const int rounds = m_shared.settings.rounds;
            // A round without a request would go round and round on nothing.
            const bool again = m_requestsThisRound > 0 && !m_shared.stopping && !m_shared.timeUp()
                && (rounds == 0 || m_round < rounds) && m_source->rewind();
            if (!again) {
                end();
                return;
            }
            ++m_round;
            m_requestsThisRound = 0;
            continue;
        }
        // The request before the failure is still judged and reported; only then does the run end
        // with status 2.
        case ScriptSource::State::Failed:
            if (!settle())
                return;
            m_shared.output->diagnostic(QStringLiteral("q7265-send: ") + m_source->error());
            end(2);
            return;
        }
    }
}

// The item is captured by copy, since the turn at the gate may come long after the caller's item
// is gone.
void PortRun::launch(const ScriptItem &item)
{
    // A network port that has to connect again waits its turn at the gate
    // like the first connection did.
    if (m_host && m_exchange.linkState() != ReaderExchange::LinkState::Open) {
        m_waitingForGate = true;
        m_shared.gate->enter(*m_host, this, [this, item] {
            m_waitingForGate = false;
            m_holdsGate = true;
            if (m_ended)
                releaseGate();
            else
                begin(item);
        });
        return;
    }
    begin(item);
}

// Refused requests take the same path as sent ones: they count towards the round, become pending
// and are judged.
void PortRun::begin(const ScriptItem &item)
{
    ++m_requestsThisRound;
    m_lastStart.start();
    // Must be set before the exchange is asked for anything, because onFinished() ignores a record
    // that finds nothing pending. The round is stored with it for the record and the report.
    m_pending = Pending{{}, m_round, {}};
    QString missing;
    // Fills in the values captured so far. A refusal quotes the text as the script has it, not the
    // filled-in one.
    const QString request = withValues(item.content.text, m_captured, &missing);
    if (item.tooLong)
        m_exchange.refuse(item.content.text, QStringLiteral("Invalid request - too long"), item.line);
    else if (!missing.isEmpty())
        m_exchange.refuse(item.content.text, QStringLiteral("Invalid request - ${%1} was not captured").arg(missing), item.line);
    else
        m_exchange.start(request, RequestForm::Outside, item.line);
}

// Needs a pending request; advance() sees to that. Lines the script reader has already parsed are
// stored as they are, and the rest are read here, once their values are known.
void PortRun::takeCheck(const ScriptLine &line)
{
    RequestChecks &checks = m_pending->checks;
    if (line.measure) {
        checks.measures.push_back(*line.measure);
    } else if (line.capture) {
        checks.captures.push_back(*line.capture);
    } else if (line.expectation) {
        checks.expectations.push_back(*line.expectation);
    } else {
        // The values are those captured before this request: its own
        // captures come only once it is judged.
        QString missing;
        // A line that lacks a value or cannot be read is kept as unreadable rather than dropped,
        // so that judge() gets to see it. The name stored with it is empty if no value was
        // missing.
        ExpectationOrError reading = readExpectation(withValues(line.text, m_captured, &missing));
        if (!missing.isEmpty() || !reading.expectation) {
            checks.unreadable.emplace_back(line.text, missing);
        } else {
            // Keeps both forms for messages: a line written A that reads as B is shown as "A (B)".
            reading.expectation->text = line.text + QStringLiteral(" (") + reading.expectation->text + u')';
            checks.expectations.push_back(*reading.expectation);
        }
    }
}

// The turn at the gate is given back before the check for an ended run, so a late result cannot
// keep it. A cancelled request whose pending entry interrupt() or abort() has cleared stops at
// that check.
void PortRun::onFinished(const ExchangeRecord &record)
{
    // A refused request never touches the link.
    releaseGate();
    if (m_ended || !m_pending)
        return;
    m_pending->record = record;
    // Counts consecutive port errors for leastApart(); any other outcome sets it back to 0.
    m_portErrorsInARow = record.outcome.kind == Kind::PortError ? m_portErrorsInARow + 1 : 0;
    // A frame that never went out was not traced; what was dropped for it is.
    if (m_shared.settings.verbose && !record.frame)
        traceDropped(record);
    // The outcome line does not wait for the expect lines: a program that
    // feeds one line at a time and reads each answer gets it at once.
    if (!m_shared.output->json() && !m_shared.output->print(prefixed(record.outcome.text).toLocal8Bit() + '\n'))
        return;
    // The hint is emptied in the shared settings as it is said, so it appears once for all ports.
    if (record.outcome.kind == Kind::Timeout && !m_shared.settings.timeoutHint.isEmpty())
        m_shared.output->diagnostic(std::exchange(m_shared.settings.timeoutHint, {}));
    // Goes on to read the check lines; the request is not judged yet.
    advance();
}

// Returns true if the run may go on, also when nothing was pending. False means that a record or a
// report could not be written.
bool PortRun::settle()
{
    if (!m_pending)
        return true;
    // Moved out and cleared first, so that a nested call finds nothing pending and cannot judge
    // the request twice.
    const Pending pending = std::move(*m_pending);
    m_pending.reset();
    const ExchangeRecord &record = pending.record;

    const RequestJudgement judgement = judge(pending.checks, record, m_shared.settings.marginalFails);
    for (const QString &line : judgement.errorLines)
        m_shared.output->diagnostic(prefixed(line));
    const bool passed = judgement.verdict != Verdict::Fail;
    // Captures become usable from the next request on. A name captured again replaces the earlier
    // value.
    for (auto captured = judgement.captured.cbegin(); captured != judgement.captured.cend(); ++captured)
        m_captured.insert(captured.key(), captured.value());

    if (m_shared.output->wantsRecords()) {
        QJsonObject object = Record::toJson(record);
        object.insert(QStringLiteral("round"), pending.round);
        object.insert(QStringLiteral("expect"), judgement.expected);
        // Null when the request had no checks, as opposed to a verdict on checks that were met.
        object.insert(QStringLiteral("verdict"), pending.checks.asksNothing() ? QJsonValue(QJsonValue::Null)
                                                                              : QJsonValue(verdictName(judgement.verdict)));
        if (!judgement.measurements.empty())
            object.insert(QStringLiteral("measurements"), measurementsJson(judgement.measurements));
        if (!judgement.captured.isEmpty()) {
            QJsonObject captured;
            for (auto value = judgement.captured.cbegin(); value != judgement.captured.cend(); ++value)
                captured.insert(value.key(), value.value());
            object.insert(QStringLiteral("captured"), captured);
        }
        m_shared.identity.stamp(object, m_dut);
        if (!m_shared.output->record(object))
            return false;
    }

    // Reached only once the record, if one is wanted, has been written, so the tally holds no
    // request whose record failed.
    m_tally.add(record, judgement.verdict);
    m_shared.output->counted(passed);
    if (m_shared.reports) {
        ReportCase testCase;
        testCase.time = QDateTime::fromMSecsSinceEpoch(record.startedMs, Qt::UTC).toString(Qt::ISODateWithMs);
        testCase.line = record.line.value_or(0);
        testCase.round = pending.round;
        testCase.request = record.request;
        testCase.ms = record.milliseconds;
        testCase.kind = Record::kindName(record.outcome.kind);
        testCase.outcome = record.outcome.text;
        testCase.verdict = verdictName(judgement.verdict);
        testCase.measurements = judgement.measurements;
        if (!passed)
            testCase.failure = judgement.failures.join(QStringLiteral("; "));
        // A report that cannot be written ends this port's run with status 2, after the case has
        // been counted.
        if (!m_shared.reports->addCase(m_index, testCase)) {
            m_shared.output->diagnostic(QStringLiteral("q7265-send: ") + m_shared.reports->failure());
            end(2);
            return false;
        }
    }
    // The higher status wins, so a 2 is not lowered to 1. The signal comes last: if a listener
    // sets the shared stopping flag, advance() sees it as soon as this returns.
    if (!passed) {
        m_status = std::max(m_status, 1);
        emit requestFailed();
    }
    return true;
}

// False only if a wanted record could not be written, which makes advance() leave its loop.
bool PortRun::note(const ScriptItem &item)
{
    if (m_shared.settings.verbose)
        trace("note", item.content.text);
    if (!m_shared.output->wantsRecords())
        return true;
    QJsonObject object{
        {QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
        {QStringLiteral("port"), portName()},
        {QStringLiteral("line"), item.line},
        {QStringLiteral("round"), m_round},
        {QStringLiteral("kind"), QStringLiteral("note")},
        {QStringLiteral("note"), item.content.text},
    };
    m_shared.identity.stamp(object, m_dut);
    return m_shared.output->record(object);
}

// Does nothing while an exchange is running: that one finishes normally, and advance() then acts
// on the shared stopping flag. Between requests it cuts the wait short and judges the last request
// with the checks read so far.
void PortRun::stop()
{
    if (m_ended || m_exchange.isRunning())
        return;
    m_timer.stop();
    if (settle())
        end();
}

// Unlike stop(), it does not let a running exchange finish. That request gets no verdict, record
// or report case, because its pending entry is dropped before the cancel.
void PortRun::interrupt()
{
    if (m_ended)
        return;
    if (!m_exchange.isRunning()) {
        stop();
        return;
    }
    // Called off, it reports itself cancelled at once, before this returns.
    m_pending.reset();
    m_exchange.cancel();
    stop();
}

// Ends without judging anything and without emitting done(). m_ended is set first, so whatever the
// cancel reports, and a turn at the gate still to come, finds the run over.
void PortRun::abort()
{
    if (m_ended)
        return;
    m_ended = true;
    m_timer.stop();
    m_pending.reset();
    if (m_exchange.isRunning())
        m_exchange.cancel();
    releaseGate();
}

// The guard makes done() come once however many paths lead here. The turn at the gate is given
// back before the signal, so listeners find nothing still held.
void PortRun::end(int status)
{
    if (m_ended)
        return;
    m_status = std::max(m_status, status);
    m_ended = true;
    m_timer.stop();
    releaseGate();
    emit done();
}

// A port that has gone (a USB adapter pulled) fails each request at once;
// without a pause between, --interval 0 would fill the log and the report
// with hundreds of port errors a second. The pause doubles up to a second.
std::chrono::milliseconds PortRun::leastApart() const
{
    // Without a recent port error the configured interval applies as it is.
    if (m_portErrorsInARow == 0)
        return m_shared.settings.interval;
    constexpr std::chrono::milliseconds first{50}, longest{1000};
    // Errors in a row give 50, 100, 200, 400 and 800 ms; the sixth would give 1600 and is cut to
    // 1000. The cap of 5 on the shift keeps a long row of errors from overflowing it.
    const std::chrono::milliseconds backOff = std::min(longest, first * (1 << std::min(m_portErrorsInARow - 1, 5)));
    // The longer of the two counts: with an interval of 300 ms, the first back-off of 50 ms
    // changes nothing.
    return std::max(m_shared.settings.interval, backOff);
}

// With several ports, the name and a tab tell whose line it is; a single port's lines stay bare.
QString PortRun::prefixed(const QString &line) const
{
    return m_shared.settings.prefixed ? portName() + u'\t' + line : line;
}

void PortRun::traceDropped(const ExchangeRecord &record) const
{
    if (record.dropped > 0)
        trace("dropped", QStringLiteral("%1 bytes before the frame%2")
                             .arg(QString::number(record.dropped),
                                  record.noisy ? QStringLiteral(", and the line never fell quiet") : QString()));
}

// Local time of day to the millisecond, sent as a diagnostic and so kept apart from the outcome
// lines.
void PortRun::trace(const char *what, const QString &text) const
{
    const QString time = QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz"));
    m_shared.output->diagnostic(prefixed(QStringLiteral("%1 %2 %3").arg(time, QLatin1String(what), text)));
}
