#pragma once

#include "expectation.h"
#include "portwait.h"
#include "readerexchange.h"
#include "requestverdict.h"
#include "runidentity.h"
#include "runtally.h"
#include "script.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class ConnectGate;
class ReportSet;
class RunOutput;
class ScriptSource;

// How every port's run goes.
struct RunSettings {
    bool verbose = false;
    bool prefixed = false;   // more than one port: each line starts with the port's name and a tab
    int rounds = 1;          // 0: as many as the duration allows
    bool roundsNamed = false;  // several rounds: each testcase says which
    std::chrono::milliseconds interval{0};  // least time between two requests' starts
    bool stopOnFail = false;
    std::chrono::milliseconds waitPort{0};  // how long a port that does not open yet is tried again
    bool marginalFails = false;             // a marginal value fails its request
    QString timeoutHint;  // said once, at the first timeout: the port was not chosen
    TlsConfiguration tls;  // what TLS ports connect with
};

// What the ports of one run share.
struct RunShared {
    RunSettings settings;
    RunOutput *output = nullptr;
    ConnectGate *gate = nullptr;
    ReportSet *reports = nullptr;
    RunIdentity identity;
    std::optional<QDeadlineTimer> deadline;  // --duration
    bool stopping = false;                   // no more requests on any port

    bool timeUp() const { return deadline && deadline->hasExpired(); }
};

// One port's part of a run: its own exchange, the script from the top,
// round after round, each request's outcome checked against its expect
// lines and written before the next frame goes out.
class PortRun : public QObject
{
    Q_OBJECT

public:
    // `dut`: the unit under test on this port, when it is known; `index`:
    // the port's place in the run, by which the reports know it.
    PortRun(const QString &portName, const QString &dut, int index, ExchangeWaits waits,
            std::unique_ptr<ScriptSource> source, RunShared &shared, QObject *parent = nullptr);
    ~PortRun() override;

    QString portName() const { return m_exchange.portName(); }
    QString dut() const { return m_dut; }
    // 0 when every request passed, 1 when any failed, 2 when the port
    // would not open or the script could not be read.
    int status() const { return m_status; }
    bool isDone() const { return m_ended; }
    const RunTally &tally() const { return m_tally; }
    // The port's exchange, for following its link's state from outside.
    const ReaderExchange &exchange() const { return m_exchange; }

    void start();
    // No more requests: the running one ends first.
    void stop();
    // The run is called off: a running exchange too, and it is not reported.
    void interrupt();
    // Output failed: nothing more is sent or written.
    void abort();

signals:
    // The run has failed at a request (for --stop-on-fail).
    void requestFailed();
    void done();

private:
    struct Pending {
        ExchangeRecord record;
        int round = 1;
        RequestChecks checks;
    };

    void openLink();
    void onLinkState(ReaderExchange::LinkState state, const QString &reason);
    void onFinished(const ExchangeRecord &record);
    void advance();
    void launch(const ScriptItem &item);
    void begin(const ScriptItem &item);
    void takeCheck(const ScriptLine &line);
    bool settle();
    bool note(const ScriptItem &item);
    void end(int status = 0);
    void releaseGate();
    std::chrono::milliseconds leastApart() const;
    QString prefixed(const QString &line) const;
    void trace(const char *what, const QString &text) const;
    void traceDropped(const ExchangeRecord &record) const;

    ReaderExchange m_exchange;
    QString m_dut;
    PortWait m_portWait;
    std::unique_ptr<ScriptSource> m_source;
    RunShared &m_shared;
    std::optional<QString> m_host;   // network ports: the host the gate counts by
    bool m_holdsGate = false;
    bool m_waitingForGate = false;
    bool m_opened = false;
    bool m_ended = false;
    int m_status = 0;
    int m_round = 1;
    int m_requestsThisRound = 0;
    int m_index = 0;
    int m_portErrorsInARow = 0;
    std::optional<ScriptItem> m_nextRequest;  // taken, waiting for its start time
    std::optional<Pending> m_pending;         // decided, waiting for its expect lines
    QTimer m_timer;                           // a pause, or the interval
    QElapsedTimer m_lastStart;
    RunTally m_tally;
    QHash<QString, QString> m_captured;  // capture lines' bytes, hex, for ${NAME}
};
