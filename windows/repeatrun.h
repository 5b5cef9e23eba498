#pragma once

#include "exchangerecord.h"
#include "repeatstats.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>

class ReaderExchange;

// The same request sent again and again through the window's exchange:
// `count` times, or until stopped when `count` is 0; each start at least
// `interval` after the one before (an exchange that takes longer is followed
// at once), and optionally no further than the first exchange that is not a
// status-00 reply. Its exchanges carry a tag of their own, so the run
// counts only them.
class RepeatRun : public QObject
{
    Q_OBJECT

public:
    struct Plan {
        QString request;
        int count = 10;  // 0: until stopped
        std::chrono::milliseconds interval{0};
        bool stopOnFailure = false;
    };
    static constexpr quint64 tag = 0x5265'7065'6174;  // told apart from the window's own Sends

    explicit RepeatRun(ReaderExchange &exchange, QObject *parent = nullptr);

    // Ignored while a run is going or another exchange waits.
    void start(const Plan &plan);
    // Ends the run now: a waiting exchange is cancelled and counted so.
    void stop();
    bool isRunning() const { return m_running; }

    const RepeatStats &stats() const { return m_stats; }

signals:
    void exchangeDone(const ExchangeRecord &record);
    void runningChanged(bool running);

private:
    void next();
    void take(const ExchangeRecord &record, quint64 tag);
    void end();

    ReaderExchange &m_exchange;
    Plan m_plan;
    RepeatStats m_stats;
    QTimer m_pause;
    QElapsedTimer m_sinceStart;  // of the exchange before
    bool m_running = false;
};
