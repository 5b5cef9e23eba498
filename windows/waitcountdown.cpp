/*
 * Counts a deadline down in whole seconds: each tick reports the count and re-arms a single-shot
 * timer, until zero.
 */
#include "waitcountdown.h"

using namespace std::chrono_literals;

WaitCountdown::WaitCountdown(QObject *parent) : QObject(parent)
{
    m_tick.setSingleShot(true);
    connect(&m_tick, &QTimer::timeout, this, &WaitCountdown::tick);
}

void WaitCountdown::start(std::chrono::milliseconds length)
{
    m_deadline.setRemainingTime(length, Qt::PreciseTimer);
    tick();
}

void WaitCountdown::stop()
{
    // No signal is sent, and the deadline stays, so secondsLeft() still runs down.
    m_tick.stop();
}

int WaitCountdown::secondsLeft() const
{
    const qint64 ms = m_deadline.remainingTime();
    return ms <= 0 ? 0 : int((ms + 999) / 1000);
}

void WaitCountdown::tick()
{
    const int seconds = secondsLeft();
    emit secondsLeftChanged(seconds);
    if (seconds <= 0)
        return;
    // Next when the count drops by one: a moment after the whole second.
    const qint64 untilNext = m_deadline.remainingTime() - qint64(seconds - 1) * 1000;
    // With 4200 ms left the count is 5; 201 ms later about 3999 remain, which reads 4.
    m_tick.start(std::chrono::milliseconds(untilNext + 1));
}
