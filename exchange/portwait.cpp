/*
 * Spaces out further tries to open a port, one for each tryAgain() call, until a deadline that
 * runs from construction.
 */
#include "portwait.h"

#include <algorithm>

PortWait::PortWait(ReaderExchange &exchange, std::chrono::milliseconds limit, std::function<void()> reopen,
                   QObject *parent)
    : QObject(parent), m_exchange(exchange), m_reopen(std::move(reopen)), m_deadline(limit, Qt::PreciseTimer)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (m_reopen)
            m_reopen();
        else
            m_exchange.openLink();
    });
}

bool PortWait::tryAgain()
{
    const auto left = std::chrono::milliseconds(m_deadline.remainingTime());
    if (left <= std::chrono::milliseconds(0))
        return false;
    // The last wait shrinks to the time left: 100 ms before the deadline it is 100, not 250.
    m_timer.start(std::min(interval, left));
    return true;
}
