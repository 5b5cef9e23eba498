/*
 * Reopens a failed link after a delay, in a circle: a Failed state arms the timer, the timer calls
 * tryNow(), and the state that follows either arms it again or ends the series. Open and Closed
 * both end it and put the delay back to the first.
 */
#include "linkrecovery.h"

#include <algorithm>

LinkRecovery::LinkRecovery(ReaderExchange &exchange, Delays delays, QObject *parent)
    : QObject(parent), m_exchange(exchange), m_delays(delays), m_delay(delays.first)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &LinkRecovery::tryNow);
    connect(&m_exchange, &ReaderExchange::linkStateChanged, this,
            [this](ReaderExchange::LinkState state) { onLinkState(state); });
}

std::optional<QDateTime> LinkRecovery::nextTry() const
{
    if (!m_timer.isActive())
        return std::nullopt;
    return m_due;
}

void LinkRecovery::tryNow()
{
    // Called by hand, this try replaces the one still pending, which would otherwise follow it.
    m_timer.stop();
    // A running exchange opens the link itself and reports how that went.
    if (m_exchange.isRunning())
        return;
    m_exchange.openLink();
}

void LinkRecovery::onLinkState(ReaderExchange::LinkState state)
{
    switch (state) {
    case ReaderExchange::LinkState::Failed:
        schedule();
        return;
    case ReaderExchange::LinkState::Open:
    case ReaderExchange::LinkState::Closed:
        m_timer.stop();
        m_delay = m_delays.first;
        return;
    case ReaderExchange::LinkState::Opening:
        m_timer.stop();
        return;
    }
}

void LinkRecovery::schedule()
{
    const std::chrono::milliseconds delay = m_delay;
    // With the default delays the waits are 1, 2, 4, 8, 16 and then 30 s, as 32 is cut to the
    // longest.
    m_delay = std::min(2 * m_delay, m_delays.longest);
    m_due = QDateTime::currentDateTime().addMSecs(delay.count());
    m_timer.start(delay);
    emit retryScheduled(m_due, delay);
}
