#pragma once

#include <QDeadlineTimer>

#include <atomic>
#include <chrono>
#include <optional>

// What every port of one run asks before each request: whether the run is
// being stopped, and whether its time is up. Safe to ask and to stop from
// any thread; the deadline is set before the ports start and then only read.
class RunControl
{
public:
    void startClock(std::optional<std::chrono::milliseconds> duration)
    {
        if (duration)
            m_deadline = QDeadlineTimer(*duration, Qt::PreciseTimer);
    }
    // No port starts another request from now on.
    void stop() { m_stopping.store(true, std::memory_order_relaxed); }

    bool stopping() const { return m_stopping.load(std::memory_order_relaxed); }
    bool timeUp() const { return m_deadline && m_deadline->hasExpired(); }

private:
    std::atomic_bool m_stopping = false;
    std::optional<QDeadlineTimer> m_deadline;
};
