#pragma once

#include "connectgate.h"
#include "judgement.h"
#include "linesource.h"
#include "portwait.h"
#include "readerexchange.h"
#include "runplan.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>

class RunControl;

// One port's part of a run: the script from the top, round after round,
// each request judged by the lines after it. What the run comes to leaves
// only by its signals, so that whoever writes it out (an outcome line, a
// record, a report, a tally, the window's figures) listens and the run
// touches nothing it shares: only the control, which is safe from any
// thread, and the connection gate.
class PortRun : public QObject
{
    Q_OBJECT

public:
    enum class Step {
        WaitingForGate,  // for a turn to connect, first or again
        Opening,         // the port is opening, or away and waited for
        Ready,           // reading the script's next lines
        Exchanging,      // a request is out
        Deciding,        // the request has ended; reading the lines that judge it
        Pausing,         // a pause line, or the interval before a request
        Ended,
    };
    Q_ENUM(Step)

    // A request judged.
    struct Decision {
        ExchangeRecord record;
        int round = 1;
        bool askedAnything = false;  // lines after the request asked more than a status-00 reply
        RequestJudgement judgement;
        bool passed() const { return judgement.verdict != Verdict::Fail; }
    };

    // A port of its own, opened by the run (through `gate`, when given, for
    // a network port).
    PortRun(const QString &portName, ExchangeWaits waits, const RunPlan &plan, std::unique_ptr<ScriptSource> source,
            RunControl &control, ConnectGate *gate, QObject *parent = nullptr);
    // An exchange another owns and opens: the run waits for its link when
    // it is away, and its exchanges carry `tag`.
    PortRun(ReaderExchange &exchange, quint64 tag, const RunPlan &plan, std::unique_ptr<ScriptSource> source,
            RunControl &control, QObject *parent = nullptr);
    ~PortRun() override;

    QString portName() const { return m_exchange.portName(); }
    Step step() const { return m_step; }
    bool isDone() const { return m_step == Step::Ended; }
    // 0 when every request passed, 1 when any failed, 2 when the port
    // would not open or the script or a report could not be read or written.
    int status() const { return m_status; }
    // The port's exchange, for following its link's state from outside.
    const ReaderExchange &exchange() const { return m_exchange; }

    void start();
    // No more requests: the running one ends first. The control says so to
    // every port; this ends a port that waits.
    void stop();
    // Ends the run now: a running exchange is called off and decided as
    // cancelled.
    void cancel();
    // The run is called off: a running exchange too, and it is not decided.
    void interrupt();
    // Output failed: nothing more is sent or decided, and done() is not said.
    void abort();
    // A listener could not write what it was told: the port ends, status 2.
    // Safe from inside decided().
    void fail();
    // A run waiting for its borrowed link tries the next request now.
    void resume();

signals:
    void stepChanged(PortRun::Step step);
    // A request's frame has gone out, after `dropped` bytes were let go
    // before it (`noisy`: the line never fell quiet).
    void sent(const QByteArray &frame, qint64 dropped, bool noisy);
    // An exchange has ended, before the lines after it are read: an outcome
    // line need not wait for them.
    void exchanged(const ExchangeRecord &record);
    void decided(const PortRun::Decision &decision);
    void noted(const ScriptItem &item, int round);
    void openFailed(const QString &message);
    void scriptFailed(const QString &error);
    void done();

private:
    PortRun(std::unique_ptr<ReaderExchange> own, ReaderExchange *borrowed, const RunPlan &plan,
            std::unique_ptr<ScriptSource> source, RunControl &control, ConnectGate *gate, QObject *parent);
    void enter(Step step);
    void openLink();
    void openNow();
    void onLinkState(ReaderExchange::LinkState state, const QString &reason);
    void onFinished(const ExchangeRecord &record, quint64 tag);
    void onTimer();
    void advance();
    void take(ScriptItem item);
    void launch();
    void begin();
    void takeCheck(const ScriptLine &line);
    bool decide();
    void end(int status = 0);
    std::chrono::milliseconds leastApart() const;

    std::unique_ptr<ReaderExchange> m_ownExchange;
    ReaderExchange &m_exchange;
    quint64 m_tag = 0;
    RunPlan m_plan;
    PortWait m_portWait;
    std::unique_ptr<ScriptSource> m_source;
    RunControl &m_control;
    ConnectGate *m_gate = nullptr;  // network ports of their own
    QString m_host;                 // what the gate counts them by
    ConnectGate::Pass m_pass;
    Step m_step = Step::Opening;
    int m_status = 0;
    int m_round = 1;
    int m_requestsThisRound = 0;
    int m_portErrorsInARow = 0;
    // The line being carried out: a request waiting for its start time or
    // out, or a pause; and the round of the request.
    ScriptItem m_line;
    int m_lineRound = 1;
    ExchangeRecord m_record;  // the request's, once it has ended
    RequestChecks m_checks;   // what the lines after it ask
    QTimer m_timer;           // a pause, or the interval
    QElapsedTimer m_lastStart;
    QHash<QString, QString> m_captured;  // capture lines' bytes, hex, for ${NAME}
};

Q_DECLARE_METATYPE(PortRun::Decision)
