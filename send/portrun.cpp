#include "portrun.h"

#include "connectgate.h"
#include "junitreport.h"
#include "runoutput.h"
#include "scriptsource.h"

#include <QDateTime>
#include <QJsonArray>

namespace {

using Kind = ExchangeOutcome::Kind;

QString failureMessage(const QString &expected, const ExchangeRecord &record)
{
    return QStringLiteral("expected %1, got %2").arg(expected, record.outcome.text);
}

}

PortRun::PortRun(const QString &portName, ExchangeWaits waits, std::unique_ptr<ScriptSource> source, RunShared &shared,
                 QObject *parent)
    : QObject(parent), m_exchange(portName, waits), m_portWait(m_exchange, shared.settings.waitPort),
      m_source(std::move(source)), m_shared(shared)
{
    if (const PortNameCheck check = parsePortName(portName); check.name && check.name->isNetwork())
        m_host = check.name->host;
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
            trace("sent", QString::fromLatin1(frame.toHex(' ').toUpper()));
        });
        connect(&m_exchange, &ReaderExchange::replyRead, this,
                [this](const QByteArray &bytes) { trace("read", QString::fromLatin1(bytes.toHex(' ').toUpper())); });
        connect(&m_exchange, &ReaderExchange::linkNoted, this, [this](const QString &note) { trace("link", note); });
    }
}

PortRun::~PortRun() = default;

void PortRun::start()
{
    if (m_shared.junit)
        m_suite = m_shared.junit->addSuite(portName(), QDateTime::currentMSecsSinceEpoch());
    // The port is opened once, before the first line of the script is
    // read; a port that will not open ends this port's run.
    if (!m_host) {
        m_exchange.openLink();
        return;
    }
    m_waitingForGate = true;
    m_shared.gate->enter(*m_host, this, [this] {
        m_waitingForGate = false;
        m_holdsGate = true;
        if (m_ended)
            releaseGate();
        else
            m_exchange.openLink();
    });
}

void PortRun::onLinkState(ReaderExchange::LinkState state, const QString &reason)
{
    using State = ReaderExchange::LinkState;
    if (state != State::Open && state != State::Failed)
        return;
    releaseGate();
    if (m_opened || m_ended)
        return;
    if (state == State::Failed) {
        if (m_portWait.tryAgain())
            return;
        const QString message = QStringLiteral("cannot open %1: %2").arg(portName(), reason);
        m_shared.output->diagnostic(QStringLiteral("q7265-send: ") + message);
        if (m_shared.junit)
            m_shared.junit->addError(m_suite, QStringLiteral("open %1").arg(portName()), message);
        end(2);
        return;
    }
    m_opened = true;
    advance();
}

void PortRun::releaseGate()
{
    if (!m_holdsGate)
        return;
    m_holdsGate = false;
    m_shared.gate->leave(*m_host);
}

void PortRun::advance()
{
    while (m_opened && !m_ended && !m_exchange.isRunning() && !m_timer.isActive() && !m_waitingForGate) {
        if (m_nextRequest) {
            if (m_shared.stopping || m_shared.timeUp()) {
                end();
                return;
            }
            const auto interval = m_shared.settings.interval;
            if (m_lastStart.isValid() && m_lastStart.elapsed() < interval.count()) {
                m_timer.start(interval - std::chrono::milliseconds(m_lastStart.elapsed()));
                return;
            }
            const ScriptItem item = std::move(*m_nextRequest);
            m_nextRequest.reset();
            launch(item);
            return;
        }
        ScriptItem item;
        switch (m_source->next(item)) {
        case ScriptSource::State::Ready:
            if (item.content.kind == ScriptLine::Kind::Expect) {
                // The script's order puts every expect line after a request.
                if (m_pending)
                    m_pending->expectations.push_back(*item.content.expectation);
                continue;
            }
            if (!settle())
                return;
            if (m_shared.stopping) {
                end();
                return;
            }
            switch (item.content.kind) {
            case ScriptLine::Kind::Request:
                m_nextRequest = std::move(item);
                break;
            case ScriptLine::Kind::Pause:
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
        case ScriptSource::State::Waiting:
            return;
        case ScriptSource::State::RoundEnded: {
            if (!settle())
                return;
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
        case ScriptSource::State::Failed:
            if (!settle())
                return;
            m_shared.output->diagnostic(QStringLiteral("q7265-send: ") + m_source->error());
            end(2);
            return;
        }
    }
}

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

void PortRun::begin(const ScriptItem &item)
{
    ++m_requestsThisRound;
    m_lastStart.start();
    m_pending = Pending{{}, m_round, {}};
    if (item.tooLong)
        m_exchange.refuse(item.content.text, QStringLiteral("Invalid request - too long"), item.line);
    else
        m_exchange.start(item.content.text, RequestForm::Outside, item.line);
}

void PortRun::onFinished(const ExchangeRecord &record)
{
    // A refused request never touches the link.
    releaseGate();
    if (m_ended || !m_pending)
        return;
    m_pending->record = record;
    // A frame that never went out was not traced; what was dropped for it is.
    if (m_shared.settings.verbose && !record.frame)
        traceDropped(record);
    // The outcome line does not wait for the expect lines: a program that
    // feeds one line at a time and reads each answer gets it at once.
    if (!m_shared.output->json() && !m_shared.output->print(prefixed(record.outcome.text).toLocal8Bit() + '\n'))
        return;
    if (record.outcome.kind == Kind::Timeout && !m_shared.settings.timeoutHint.isEmpty())
        m_shared.output->diagnostic(std::exchange(m_shared.settings.timeoutHint, {}));
    advance();
}

bool PortRun::settle()
{
    if (!m_pending)
        return true;
    const Pending pending = std::move(*m_pending);
    m_pending.reset();
    const ExchangeRecord &record = pending.record;

    QStringList failures;
    QJsonArray expected;
    for (const Expectation &expectation : pending.expectations) {
        expected.append(expectation.text);
        if (holds(expectation, record))
            continue;
        failures.append(failureMessage(expectation.text, record));
        m_shared.output->diagnostic(prefixed(failureLine(*record.line, expectation, record)));
    }
    // Without expectations a request passes as it always has: by a status-00 reply.
    const bool passed = pending.expectations.empty() ? record.outcome.kind == Kind::Reply : failures.isEmpty();
    if (!passed && pending.expectations.empty())
        failures.append(failureMessage(QStringLiteral("a status-00 reply"), record));

    if (m_shared.output->wantsRecords()) {
        QJsonObject object = Record::toJson(record);
        object.insert(QStringLiteral("round"), pending.round);
        object.insert(QStringLiteral("expect"), expected);
        object.insert(QStringLiteral("verdict"), pending.expectations.empty() ? QJsonValue(QJsonValue::Null)
                                                 : QJsonValue(passed ? QStringLiteral("pass") : QStringLiteral("fail")));
        if (!m_shared.output->record(object))
            return false;
    }

    m_tally.add(record, passed);
    m_shared.output->counted(passed);
    if (m_shared.junit) {
        JUnitReport::Case testCase;
        testCase.name = QStringLiteral("line %1: %2").arg(record.line.value_or(0)).arg(record.request);
        if (m_shared.settings.roundsNamed)
            testCase.name += QStringLiteral(", round %1").arg(pending.round);
        testCase.seconds = record.milliseconds / 1000;
        if (!passed) {
            testCase.failure = failures.join(QStringLiteral("; "));
            testCase.failureType = Record::kindName(record.outcome.kind);
            testCase.output = record.outcome.text;
        }
        if (!m_shared.junit->addCase(m_suite, testCase)) {
            m_shared.output->diagnostic(QStringLiteral("q7265-send: cannot write the JUnit report: %1")
                                            .arg(m_shared.junit->errorString()));
            end(2);
            return false;
        }
    }
    if (!passed) {
        m_status = std::max(m_status, 1);
        emit requestFailed();
    }
    return true;
}

bool PortRun::note(const ScriptItem &item)
{
    if (m_shared.settings.verbose)
        trace("note", item.content.text);
    if (!m_shared.output->wantsRecords())
        return true;
    const QJsonObject object{
        {QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
        {QStringLiteral("port"), portName()},
        {QStringLiteral("line"), item.line},
        {QStringLiteral("round"), m_round},
        {QStringLiteral("kind"), QStringLiteral("note")},
        {QStringLiteral("note"), item.content.text},
    };
    return m_shared.output->record(object);
}

void PortRun::stop()
{
    if (m_ended || m_exchange.isRunning())
        return;
    m_timer.stop();
    if (settle())
        end();
}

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

void PortRun::trace(const char *what, const QString &text) const
{
    const QString time = QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz"));
    m_shared.output->diagnostic(prefixed(QStringLiteral("%1 %2 %3").arg(time, QLatin1String(what), text)));
}
