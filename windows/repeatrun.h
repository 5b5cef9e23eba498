#pragma once

#include "exchangerecord.h"
#include "portrun.h"
#include "readerexchange.h"
#include "runcontrol.h"
#include "runtally.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

// The window's request (or saved request) as a plan of one port and
// `count` rounds, run through the window's exchange: each start at least
// `interval` after the one before (an exchange that takes longer is
// followed at once), and optionally no further than the first exchange
// that fails. An exchange passes as q7265-send's do, by the same judge():
// by what the saved request expects when it expects anything, else by a
// status-00 reply. A port error pauses the run instead of using the rest of
// it up while the reader is away: it goes on by itself once the port is
// open again, or at Resume. Its exchanges carry a tag of their own, so that
// the window tells them from its own Sends.
class RepeatRun : public QObject
{
    Q_OBJECT

public:
    struct Plan {
        QString request;
        QString name;          // the saved request's, for the log; empty for none
        QStringList expected;  // as after `expect`; empty: a status-00 reply passes
        int count = 10;  // 0: until stopped
        std::chrono::milliseconds interval{0};
        bool stopOnFailure = false;
    };
    enum class State { Idle, Running, Paused };
    enum class Ending {
        None,       // not ended yet
        Done,       // every exchange made
        Stopped,    // Stop, Cancel or a closed window
        Failed,     // the first failure, with stop on failure
    };
    static constexpr quint64 tag = 0x5265'7065'6174;  // told apart from the window's own Sends

    explicit RepeatRun(ReaderExchange &exchange, QObject *parent = nullptr);
    ~RepeatRun() override;

    // Ignored while a run is going or another exchange waits.
    void start(const Plan &plan);
    // Ends the run now: a waiting exchange is cancelled and counted so.
    void stop();
    // A paused run tries the next exchange now.
    void resume();
    State state() const { return m_state; }
    bool isRunning() const { return m_state != State::Idle; }

    const Plan &plan() const { return m_plan; }
    const RunTally &tally() const { return m_tally; }
    qsizetype failures() const { return m_failures; }
    Ending ending() const { return m_ending; }
    // The exchange that ended or paused the run, and its number from 1.
    const std::optional<ExchangeRecord> &last() const { return m_last; }

signals:
    void exchangeDone(const ExchangeRecord &record, bool passed);
    void runningChanged(bool running);
    void stateChanged(RepeatRun::State state);

private:
    void onStep(PortRun::Step step);
    void onDecided(const PortRun::Decision &decision);
    void enter(State state);

    ReaderExchange &m_exchange;
    Plan m_plan;
    // The run going, or the one that ended last: a port run is not deleted
    // from inside its own signals, only when the next run starts.
    std::unique_ptr<RunControl> m_control;
    std::unique_ptr<PortRun> m_port;
    RunTally m_tally;
    qsizetype m_failures = 0;
    State m_state = State::Idle;
    Ending m_ending = Ending::None;
    std::optional<ExchangeRecord> m_last;
};
