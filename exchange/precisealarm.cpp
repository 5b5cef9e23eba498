#include "precisealarm.h"

#include <QtGlobal>

#include <set>
#include <tuple>
#include <vector>

#if defined(Q_OS_LINUX) && !defined(Q7265_PORTABLE_ALARM)
#include <QSocketNotifier>

#include <sys/timerfd.h>
#include <unistd.h>
#define Q7265_TIMERFD_ALARM 1
#else
#include <QTimer>
#endif

using namespace std::chrono;
using Clock = PreciseAlarm::Clock;

// The alarms of one thread, by deadline, and the one wake-up they share,
// always set for the earliest. It lives while the thread has alarms.
class AlarmClock
{
public:
    static AlarmClock &acquire();
    static void release();
    // The clock of this thread, which exists while an alarm of it does.
    static AlarmClock &current() { return *t_clock; }

    void start(PreciseAlarm &alarm, Clock::time_point deadline);
    void stop(PreciseAlarm &alarm);

private:
    struct Entry {
        Clock::time_point deadline;
        quint64 order;
        PreciseAlarm *alarm;
        bool operator<(const Entry &other) const
        {
            return std::tie(deadline, order) < std::tie(other.deadline, other.order);
        }
    };

    AlarmClock();
    ~AlarmClock();
    void onWake();
    void fire();
    void arm();

    std::set<Entry> m_due;
    quint64 m_started = 0;
    int m_alarms = 0;
    bool m_firing = false;
    std::optional<Clock::time_point> m_armed;  // what the wake-up is set for
#ifdef Q7265_TIMERFD_ALARM
    int m_fd = -1;
    QSocketNotifier m_notifier{QSocketNotifier::Read};
#else
    QTimer m_timer;
#endif

    static thread_local AlarmClock *t_clock;
};

thread_local AlarmClock *AlarmClock::t_clock = nullptr;

AlarmClock &AlarmClock::acquire()
{
    if (!t_clock)
        t_clock = new AlarmClock;
    ++t_clock->m_alarms;
    return *t_clock;
}

void AlarmClock::release()
{
    AlarmClock *clock = t_clock;
    // An alarm destroyed by a handler of another waits for the firing to end.
    if (--clock->m_alarms > 0 || clock->m_firing)
        return;
    t_clock = nullptr;
    delete clock;
}

AlarmClock::AlarmClock()
{
#ifdef Q7265_TIMERFD_ALARM
    m_fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_fd < 0)
        qFatal("cannot make a timer descriptor: %s", qPrintable(qt_error_string(errno)));
    // Left enabled: the descriptor is readable only when a deadline passed.
    m_notifier.setSocket(m_fd);
    m_notifier.setEnabled(true);
    QObject::connect(&m_notifier, &QSocketNotifier::activated, [this] { onWake(); });
#else
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { onWake(); });
#endif
}

AlarmClock::~AlarmClock()
{
#ifdef Q7265_TIMERFD_ALARM
    m_notifier.setEnabled(false);
    ::close(m_fd);
#endif
}

void AlarmClock::start(PreciseAlarm &alarm, Clock::time_point deadline)
{
    if (alarm.m_deadline)
        m_due.erase({*alarm.m_deadline, alarm.m_order, &alarm});
    alarm.m_deadline = deadline;
    alarm.m_order = ++m_started;
    m_due.insert({deadline, alarm.m_order, &alarm});
    if (!m_firing)
        arm();
}

void AlarmClock::stop(PreciseAlarm &alarm)
{
    if (!alarm.m_deadline)
        return;
    m_due.erase({*alarm.m_deadline, alarm.m_order, &alarm});
    alarm.m_deadline.reset();
    if (!m_firing)
        arm();
}

void AlarmClock::onWake()
{
#ifdef Q7265_TIMERFD_ALARM
    quint64 expirations = 0;
    // Nothing to read: the deadline was moved after the wake was due.
    if (::read(m_fd, &expirations, sizeof expirations) == sizeof expirations)
        m_armed.reset();
#else
    m_armed.reset();
#endif
    fire();
    if (m_alarms == 0) {
        t_clock = nullptr;
        delete this;
        return;
    }
    arm();
}

// Only the alarms due as the wake came fire, each unless a handler before
// it stopped, moved or destroyed it; one started meanwhile waits for the
// next wake, so that a handler starting its alarm for a passed deadline
// gives the loop a turn.
void AlarmClock::fire()
{
    const auto now = Clock::now();
    std::vector<Entry> due;
    for (auto it = m_due.begin(); it != m_due.end() && it->deadline <= now; ++it)
        due.push_back(*it);
    m_firing = true;
    for (const Entry &entry : due) {
        const auto found = m_due.find(entry);
        if (found == m_due.end())
            continue;
        m_due.erase(found);
        entry.alarm->m_deadline.reset();
        emit entry.alarm->expired();
    }
    m_firing = false;
}

void AlarmClock::arm()
{
    const std::optional<Clock::time_point> wanted =
        m_due.empty() ? std::nullopt : std::optional(m_due.begin()->deadline);
    if (wanted == m_armed)
        return;
    m_armed = wanted;
#ifdef Q7265_TIMERFD_ALARM
    itimerspec setting{};
    if (wanted) {
        // A zero time would disarm it; a passed one wakes at once.
        const nanoseconds at = std::max(nanoseconds(1), wanted->time_since_epoch());
        setting.it_value.tv_sec = time_t(duration_cast<seconds>(at).count());
        setting.it_value.tv_nsec = long((at % 1s).count());
    }
    ::timerfd_settime(m_fd, TFD_TIMER_ABSTIME, &setting, nullptr);
#else
    if (!wanted) {
        m_timer.stop();
        return;
    }
    const auto left = *wanted - Clock::now();
    m_timer.start(left > 0ns ? ceil<milliseconds>(left) : 0ms);
#endif
}

PreciseAlarm::PreciseAlarm(QObject *parent) : QObject(parent)
{
    AlarmClock::acquire();
}

PreciseAlarm::~PreciseAlarm()
{
    stop();
    AlarmClock::release();
}

void PreciseAlarm::start(Clock::time_point deadline)
{
    AlarmClock::current().start(*this, deadline);
}

void PreciseAlarm::stop()
{
    AlarmClock::current().stop(*this);
}
