#include "portrun.h"

#include "runcontrol.h"

#include <QMetaMethod>

namespace {

using Kind = ExchangeOutcome::Kind;

bool judgesARequest(const ScriptLine &line)
{
    return line.kind == ScriptLine::Kind::Expect || line.kind == ScriptLine::Kind::Measure
        || line.kind == ScriptLine::Kind::Capture;
}

}

PortRun::PortRun(const QString &portName, ExchangeWaits waits, const RunPlan &plan,
                 std::unique_ptr<ScriptSource> source, RunControl &control, ConnectGate *gate, QObject *parent)
    : PortRun(std::make_unique<ReaderExchange>(portName, waits), nullptr, plan, std::move(source), control, gate, parent)
{
    if (const PortNameCheck check = parsePortName(portName); gate && check.name && check.name->isNetwork())
        m_host = check.name->host;
    else
        m_gate = nullptr;
}

PortRun::PortRun(ReaderExchange &exchange, quint64 tag, const RunPlan &plan, std::unique_ptr<ScriptSource> source,
                 RunControl &control, QObject *parent)
    : PortRun(nullptr, &exchange, plan, std::move(source), control, nullptr, parent)
{
    m_tag = tag;
}

PortRun::PortRun(std::unique_ptr<ReaderExchange> own, ReaderExchange *borrowed, const RunPlan &plan,
                 std::unique_ptr<ScriptSource> source, RunControl &control, ConnectGate *gate, QObject *parent)
    : QObject(parent), m_ownExchange(std::move(own)), m_exchange(borrowed ? *borrowed : *m_ownExchange),
      m_plan(plan), m_portWait(m_exchange, plan.waitPort, [this] { openLink(); }), m_source(std::move(source)),
      m_control(control), m_gate(gate)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &PortRun::onTimer);
    connect(&m_exchange, &ReaderExchange::linkStateChanged, this, &PortRun::onLinkState);
    connect(&m_exchange, &ReaderExchange::finished, this, &PortRun::onFinished);
    // What was dropped before the frame is read here, in the exchange's
    // thread, and said with it.
    connect(&m_exchange, &ReaderExchange::requestSent, this, [this](const QByteArray &frame) {
        if (m_step != Step::Exchanging || !isSignalConnected(QMetaMethod::fromSignal(&PortRun::sent)))
            return;
        const ExchangeRecord *soFar = m_exchange.recordSoFar();
        emit sent(frame, soFar ? soFar->dropped : 0, soFar && soFar->noisy);
    });
    m_source->whenAvailable = [this] { advance(); };
}

PortRun::~PortRun() = default;

void PortRun::start()
{
    // A port of its own is opened once, before the first line of the
    // script is read; one that will not open ends this port's run. A
    // borrowed one is tried as it is: a port away says so at its first
    // request, and the run then waits for it.
    if (m_ownExchange) {
        openLink();
        return;
    }
    enter(Step::Ready);
    advance();
}

void PortRun::enter(Step step)
{
    if (m_step == step)
        return;
    m_step = step;
    emit stepChanged(step);
}

// Every try to connect, --wait-port's again and again too, waits its turn
// at the gate: a server that hangs on many connections at once is no
// kinder to the tries of a waiting port.
void PortRun::openLink()
{
    // --wait-port's next try may come after the run was stopped.
    if (m_step == Step::Ended)
        return;
    if (!m_gate) {
        enter(Step::Opening);
        openNow();
        return;
    }
    enter(Step::WaitingForGate);
    m_gate->enter(m_host, this, [this](ConnectGate::Pass pass) {
        if (m_step != Step::WaitingForGate)
            return;
        m_pass = std::move(pass);
        enter(Step::Opening);
        openNow();
    });
}

void PortRun::openNow()
{
    const QMutexLocker lock(m_control.openingLock());
    m_exchange.openLink();
}

void PortRun::onLinkState(ReaderExchange::LinkState state, const QString &reason)
{
    using State = ReaderExchange::LinkState;
    if (state != State::Open && state != State::Failed)
        return;
    m_pass.release();
    if (m_step != Step::Opening)
        return;
    if (!m_ownExchange) {
        // The window has its port back.
        if (state == State::Open)
            begin();
        return;
    }
    if (state == State::Failed) {
        if (m_portWait.tryAgain())
            return;
        emit openFailed(QStringLiteral("cannot open %1: %2").arg(portName(), reason));
        end(2);
        return;
    }
    enter(Step::Ready);
    advance();
}

void PortRun::advance()
{
    while (m_step == Step::Ready || m_step == Step::Deciding) {
        ScriptItem item;
        switch (m_source->next(item)) {
        case ScriptSource::State::Ready:
            if (judgesARequest(item.content)) {
                // The script's order puts every such line after a request.
                if (m_step == Step::Deciding)
                    takeCheck(item.content);
                continue;
            }
            if (!decide())
                return;
            if (m_control.stopping()) {
                end();
                return;
            }
            take(std::move(item));
            continue;
        case ScriptSource::State::Waiting:
            return;
        case ScriptSource::State::RoundEnded: {
            if (!decide())
                return;
            const int rounds = m_plan.rounds;
            // A round without a request would go round and round on nothing.
            const bool again = m_requestsThisRound > 0 && !m_control.stopping() && !m_control.timeUp()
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
            if (!decide())
                return;
            emit scriptFailed(m_source->error());
            end(2);
            return;
        }
    }
}

void PortRun::take(ScriptItem item)
{
    switch (item.content.kind) {
    case ScriptLine::Kind::Request:
        m_line = std::move(item);
        m_lineRound = m_round;
        launch();
        break;
    case ScriptLine::Kind::Pause:
        if (item.content.pause.count() > 0) {
            m_line = std::move(item);
            enter(Step::Pausing);
            m_timer.start(m_line.content.pause);
        }
        break;
    case ScriptLine::Kind::Note:
        emit noted(item, m_round);
        break;
    default:
        break;
    }
}

void PortRun::onTimer()
{
    if (m_step != Step::Pausing)
        return;
    if (m_line.content.kind == ScriptLine::Kind::Request) {
        launch();
        return;
    }
    enter(Step::Ready);
    advance();
}

void PortRun::launch()
{
    if (m_control.stopping() || m_control.timeUp()) {
        end();
        return;
    }
    const bool linkOpen = m_exchange.linkState() == ReaderExchange::LinkState::Open;
    // A borrowed port that went away is opened again by its owner: nothing
    // is sent until it is back (or resume() says to try).
    if (!m_ownExchange && m_portErrorsInARow > 0 && !linkOpen) {
        enter(Step::Opening);
        return;
    }
    const auto interval = leastApart();
    if (m_lastStart.isValid() && m_lastStart.elapsed() < interval.count()) {
        enter(Step::Pausing);
        m_timer.start(interval - std::chrono::milliseconds(m_lastStart.elapsed()));
        return;
    }
    // A network port that has to connect again waits its turn at the gate
    // like the first connection did.
    if (m_gate && !linkOpen) {
        enter(Step::WaitingForGate);
        m_gate->enter(m_host, this, [this](ConnectGate::Pass pass) {
            if (m_step != Step::WaitingForGate)
                return;
            m_pass = std::move(pass);
            begin();
        });
        return;
    }
    begin();
}

void PortRun::resume()
{
    if (!m_ownExchange && m_step == Step::Opening)
        begin();
}

void PortRun::begin()
{
    ++m_requestsThisRound;
    m_lastStart.start();
    m_record = {};
    m_checks = {};
    enter(Step::Exchanging);
    const ScriptItem &item = m_line;
    const std::optional<qint64> line = item.line > 0 ? std::optional(item.line) : std::nullopt;
    QString missing;
    const QString request = withValues(item.content.text, m_captured, &missing);
    if (item.tooLong)
        m_exchange.refuse(item.content.text, QStringLiteral("Invalid request - too long"), line, m_tag);
    else if (!missing.isEmpty())
        m_exchange.refuse(item.content.text, QStringLiteral("Invalid request - ${%1} was not captured").arg(missing),
                          line, m_tag);
    else
        m_exchange.start(request, m_plan.requestForm, line, m_tag);
}

void PortRun::takeCheck(const ScriptLine &line)
{
    if (line.measure) {
        m_checks.measures.push_back(*line.measure);
    } else if (line.capture) {
        m_checks.captures.push_back(*line.capture);
    } else if (line.expectation) {
        m_checks.expectations.push_back(*line.expectation);
    } else {
        // The values are those captured before this request: its own
        // captures come only once it is judged.
        QString missing;
        ExpectationOrError reading = readExpectation(withValues(line.text, m_captured, &missing));
        if (!missing.isEmpty()) {
            m_checks.unreadable.emplace_back(line.text, QStringLiteral("${%1} was not captured").arg(missing));
        } else if (!reading.expectation) {
            m_checks.unreadable.emplace_back(line.text, reading.error);
        } else {
            reading.expectation->text = line.text + QStringLiteral(" (") + reading.expectation->text + u')';
            m_checks.expectations.push_back(*reading.expectation);
        }
    }
}

void PortRun::onFinished(const ExchangeRecord &record, quint64 tag)
{
    if (tag != m_tag || m_step != Step::Exchanging)
        return;
    // A refused request never touches the link.
    m_pass.release();
    m_record = record;
    m_portErrorsInARow = record.outcome.kind == Kind::PortError ? m_portErrorsInARow + 1 : 0;
    enter(Step::Deciding);
    emit exchanged(record);
    advance();
}

bool PortRun::decide()
{
    if (m_step != Step::Deciding)
        return true;
    Decision decision;
    decision.record = std::move(m_record);
    decision.round = m_lineRound;
    decision.askedAnything = !m_checks.asksNothing();
    decision.judgement = judge(decision.record, m_checks, m_plan.marginalFails);
    m_checks = {};
    for (auto captured = decision.judgement.captured.cbegin(); captured != decision.judgement.captured.cend(); ++captured)
        m_captured.insert(captured.key(), captured.value());
    if (!decision.passed()) {
        m_status = std::max(m_status, 1);
        if (m_plan.stopOnFail)
            m_control.stop();
    }
    enter(Step::Ready);
    emit decided(decision);
    return m_step != Step::Ended;
}

void PortRun::stop()
{
    if (m_step == Step::Ended || m_step == Step::Exchanging)
        return;
    m_timer.stop();
    if (decide())
        end();
}

void PortRun::cancel()
{
    if (m_step == Step::Exchanging)
        m_exchange.cancel();  // decided as cancelled, and the run ends as the control says
    else
        stop();
}

void PortRun::interrupt()
{
    if (m_step != Step::Exchanging) {
        stop();
        return;
    }
    end();
}

void PortRun::abort()
{
    if (m_step == Step::Ended)
        return;
    const bool exchanging = m_step == Step::Exchanging;
    m_step = Step::Ended;
    m_timer.stop();
    m_pass.release();
    // Called off, it reports itself at once, and is not ours to decide now.
    if (exchanging)
        m_exchange.cancel();
    emit stepChanged(m_step);
}

void PortRun::fail()
{
    end(2);
}

void PortRun::end(int status)
{
    if (m_step == Step::Ended)
        return;
    m_status = std::max(m_status, status);
    abort();
    emit done();
}

// A port that has gone (a USB adapter pulled) fails each request at once;
// without a pause between, --interval 0 would fill the log and the report
// with hundreds of port errors a second. The pause doubles up to a second.
std::chrono::milliseconds PortRun::leastApart() const
{
    if (m_portErrorsInARow == 0)
        return m_plan.interval;
    constexpr std::chrono::milliseconds first{50}, longest{1000};
    const std::chrono::milliseconds backOff = std::min(longest, first * (1 << std::min(m_portErrorsInARow - 1, 5)));
    return std::max(m_plan.interval, backOff);
}
