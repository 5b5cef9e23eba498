#include "repeatrun.h"

#include "savedrequests.h"

RepeatRun::RepeatRun(ReaderExchange &exchange, QObject *parent) : QObject(parent), m_exchange(exchange)
{
    m_pause.setSingleShot(true);
    m_pause.setTimerType(Qt::PreciseTimer);
    connect(&m_pause, &QTimer::timeout, this, &RepeatRun::next);
    connect(&m_exchange, &ReaderExchange::finished, this, &RepeatRun::take);
    connect(&m_exchange, &ReaderExchange::linkStateChanged, this, &RepeatRun::onLinkState);
}

bool RepeatRun::passes(const Plan &plan, const ExchangeRecord &record)
{
    return plan.expected.isEmpty() ? record.outcome.kind == ExchangeOutcome::Kind::Reply
                                   : RequestScript::holdsAll(plan.expected, record);
}

void RepeatRun::start(const Plan &plan)
{
    if (isRunning() || m_exchange.isRunning())
        return;
    m_plan = plan;
    m_stats = {};
    m_failures = 0;
    m_ending = Ending::None;
    m_last.reset();
    enter(State::Running);
    next();
}

void RepeatRun::stop()
{
    if (!isRunning())
        return;
    m_pause.stop();
    if (m_exchange.isRunning())
        m_exchange.cancel();  // its record comes back through take(), which ends the run
    else
        end(Ending::Stopped);
}

void RepeatRun::resume()
{
    if (m_state != State::Paused)
        return;
    enter(State::Running);
    next();
}

void RepeatRun::next()
{
    m_sinceStart.start();
    m_exchange.start(m_plan.request, RequestForm::Typed, std::nullopt, tag);
}

void RepeatRun::take(const ExchangeRecord &record, quint64 tag)
{
    if (m_state != State::Running || tag != RepeatRun::tag)
        return;
    using Kind = ExchangeOutcome::Kind;
    const bool cancelled = record.outcome.kind == Kind::Cancelled;
    const bool passed = passes(m_plan, record);
    m_stats.add(record.outcome.kind, record.milliseconds);
    if (!passed && !cancelled)
        ++m_failures;
    m_last = record;
    emit exchangeDone(record, passed);
    if (cancelled) {
        end(Ending::Stopped);
        return;
    }
    if (!passed && m_plan.stopOnFailure) {
        end(Ending::Failed);
        return;
    }
    if (m_plan.count > 0 && m_stats.count() >= m_plan.count) {
        end(Ending::Done);
        return;
    }
    // The reader is away: nothing is sent until its port is back.
    if (record.outcome.kind == Kind::PortError && m_exchange.linkState() != ReaderExchange::LinkState::Open) {
        enter(State::Paused);
        return;
    }
    const auto elapsed = std::chrono::milliseconds(m_sinceStart.elapsed());
    m_pause.start(std::max(std::chrono::milliseconds(0), m_plan.interval - elapsed));
}

void RepeatRun::onLinkState(ReaderExchange::LinkState state)
{
    if (m_state == State::Paused && state == ReaderExchange::LinkState::Open)
        resume();
}

void RepeatRun::enter(State state)
{
    const bool wasRunning = isRunning();
    m_state = state;
    emit stateChanged(state);
    if (wasRunning != isRunning())
        emit runningChanged(isRunning());
}

void RepeatRun::end(Ending ending)
{
    m_ending = ending;
    enter(State::Idle);
}
