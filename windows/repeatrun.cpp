#include "repeatrun.h"

#include "readerexchange.h"

RepeatRun::RepeatRun(ReaderExchange &exchange, QObject *parent) : QObject(parent), m_exchange(exchange)
{
    m_pause.setSingleShot(true);
    m_pause.setTimerType(Qt::PreciseTimer);
    connect(&m_pause, &QTimer::timeout, this, &RepeatRun::next);
    connect(&m_exchange, &ReaderExchange::finished, this, &RepeatRun::take);
}

void RepeatRun::start(const Plan &plan)
{
    if (m_running || m_exchange.isRunning())
        return;
    m_plan = plan;
    m_stats = {};
    m_running = true;
    emit runningChanged(true);
    next();
}

void RepeatRun::stop()
{
    if (!m_running)
        return;
    m_pause.stop();
    if (m_exchange.isRunning())
        m_exchange.cancel();  // its record comes back through take(), which ends the run
    else
        end();
}

void RepeatRun::next()
{
    m_sinceStart.start();
    m_exchange.start(m_plan.request, RequestForm::Typed, std::nullopt, tag);
}

void RepeatRun::take(const ExchangeRecord &record, quint64 tag)
{
    if (!m_running || tag != RepeatRun::tag)
        return;
    m_stats.add(record.outcome.kind, record.milliseconds);
    emit exchangeDone(record);
    const bool failed = record.outcome.kind != ExchangeOutcome::Kind::Reply;
    const bool done = (m_plan.count > 0 && m_stats.count() >= m_plan.count)
        || record.outcome.kind == ExchangeOutcome::Kind::Cancelled || (failed && m_plan.stopOnFailure);
    if (done) {
        end();
        return;
    }
    const auto elapsed = std::chrono::milliseconds(m_sinceStart.elapsed());
    m_pause.start(std::max(std::chrono::milliseconds(0), m_plan.interval - elapsed));
}

void RepeatRun::end()
{
    m_running = false;
    emit runningChanged(false);
}
