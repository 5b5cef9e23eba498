#pragma once

#include <QDeadlineTimer>
#include <QMutex>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

// What every port of one run asks before each request: whether the run is
// being stopped, and whether its time is up. Safe to ask and to stop from
// any thread; the deadline is set before the ports start and then only read.
class RunControl
{
public:
    // Ports on several threads open one at a time: why an open failed is
    // read from the process's descriptors (none left, or a lock held?),
    // which another thread's open would change under it.
    void openOneAtATime() { m_opening = std::make_unique<QMutex>(); }
    QMutex *openingLock() const { return m_opening.get(); }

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
    std::unique_ptr<QMutex> m_opening;
};
