/*
 * Sends one request over and over by handing a one-request script to a PortRun and turning its
 * signals into a tally, an ending and a state. start() builds the run, onDecided() counts each
 * exchange, and onStep() follows the port run's steps until it ends. An ending set by stop() or
 * onDecided() outlasts the final step, which fills in Done where none was set.
 */
#include "repeatrun.h"

#include "heldlines.h"

namespace {

using Kind = ExchangeOutcome::Kind;

// The request and its expect lines, as a script of one request.
std::vector<ScriptItem> linesOf(const RepeatRun::Plan &plan)
{
    std::vector<ScriptItem> lines;
    ScriptItem request;
    request.content.kind = ScriptLine::Kind::Request;
    request.content.text = plan.request;
    lines.push_back(request);
    for (const QString &text : plan.expected) {
        ScriptItem expect;
        expect.content.kind = ScriptLine::Kind::Expect;
        expect.content.text = text;
        expect.content.expectation = readExpectation(text).expectation;
        lines.push_back(expect);
    }
    return lines;
}

}

RepeatRun::RepeatRun(ReaderExchange &exchange, QObject *parent) : QObject(parent), m_exchange(exchange) {}

RepeatRun::~RepeatRun() = default;

void RepeatRun::start(const Plan &plan)
{
    if (isRunning() || m_exchange.isRunning())
        return;
    m_plan = plan;
    m_tally = {};
    m_failures = 0;
    m_ending = Ending::None;
    m_last.reset();

    RunPlan run;
    run.rounds = plan.count;
    run.interval = plan.interval;
    run.stopOnFail = plan.stopOnFailure;
    run.requestForm = RequestForm::Typed;
    // The old port run holds a reference to the old control, so it must go before the next line
    // destroys that control.
    m_port.reset();
    m_control = std::make_unique<RunControl>();
    m_port = std::make_unique<PortRun>(m_exchange, tag, run, std::make_unique<HeldLines>(linesOf(plan)), *m_control);
    connect(m_port.get(), &PortRun::decided, this, &RepeatRun::onDecided);
    connect(m_port.get(), &PortRun::stepChanged, this, &RepeatRun::onStep);
    // Entered before the port run starts, so that a step signalled from within start() is not
    // overwritten by Running.
    enter(State::Running);
    m_port->start();
}

void RepeatRun::stop()
{
    if (!isRunning())
        return;
    // Settled before cancel(), whose signals may already end the run; a Failed set earlier stays.
    if (m_ending == Ending::None)
        m_ending = Ending::Stopped;
    m_control->stop();
    m_port->cancel();
}

void RepeatRun::resume()
{
    if (m_state == State::Paused)
        m_port->resume();
}

void RepeatRun::onDecided(const PortRun::Decision &decision)
{
    const ExchangeRecord &record = decision.record;
    const bool cancelled = record.outcome.kind == Kind::Cancelled;
    m_tally.add(record, decision.judgement.verdict);
    // A cancelled exchange is in the tally but is no failure, nor does it set off stop on failure.
    if (!decision.passed() && !cancelled)
        ++m_failures;
    m_last = record;
    if (cancelled) {
        // Called off from anywhere (Cancel, the window closing): the run is over.
        m_ending = Ending::Stopped;
        m_control->stop();
    } else if (!decision.passed() && m_plan.stopOnFailure) {
        m_ending = Ending::Failed;
    }
    emit exchangeDone(record, decision.passed());
}

void RepeatRun::onStep(PortRun::Step step)
{
    using Step = PortRun::Step;
    switch (step) {
    case Step::Ended:
        if (m_ending == Ending::None)
            m_ending = Ending::Done;
        enter(State::Idle);
        break;
    case Step::Opening:
        // Only ever waiting for the window's port to be back.
        enter(State::Paused);
        break;
    default:
        enter(State::Running);
        break;
    }
}

void RepeatRun::enter(State state)
{
    if (m_state == state)
        return;
    // Taken before m_state changes, since isRunning() reads it: Running to Paused emits
    // stateChanged alone, Idle to Running emits both signals.
    const bool wasRunning = isRunning();
    m_state = state;
    emit stateChanged(state);
    if (wasRunning != isRunning())
        emit runningChanged(isRunning());
}
