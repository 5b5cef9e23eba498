#pragma once

#include <QObject>

#include <chrono>
#include <optional>

// Fires once at a point of the steady clock, to the microsecond where the
// system allows it. A millisecond timer rounds a 3.6 ms quiet gap up to
// 4 ms, and the event loop wakes later still; here the alarms of a thread
// share one Linux timer descriptor, armed for the earliest of them, so many
// exchanges on one loop cost one descriptor and one wake per deadline.
// Elsewhere one precise Qt timer a thread stands in, at a millisecond's
// grain but never early.
//
// Alarms due at the same time fire in the order they were started; an alarm
// fires from the event loop, never from inside start(), even when its
// deadline has passed. An alarm belongs to the thread that made it.
class PreciseAlarm : public QObject
{
    Q_OBJECT

public:
    using Clock = std::chrono::steady_clock;

    explicit PreciseAlarm(QObject *parent = nullptr);
    ~PreciseAlarm() override;

    // Replaces the deadline of an alarm already started.
    void start(Clock::time_point deadline);
    void stop();
    bool isActive() const { return m_deadline.has_value(); }
    std::optional<Clock::time_point> deadline() const { return m_deadline; }

signals:
    void expired();

private:
    friend class AlarmClock;

    std::optional<Clock::time_point> m_deadline;
    quint64 m_order = 0;  // place among alarms due at the same time
};
