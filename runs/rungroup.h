#pragma once

#include "connectgate.h"
#include "portrun.h"
#include "runcontrol.h"
#include "runplan.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QThread;

// The same plan on several ports at once: their shared control and
// connection gate, and the run's end once every port's has come. A few
// dozen ports share this thread's event loop; more are spread over threads
// of their own, each with its event loop and a share of the ports, so that
// one loop's turns do not hold up hundreds of replies. Each port's signals
// keep their order wherever it runs. A failure under stopOnFail stops the
// other ports by a posted call, never from inside the signal that said it.
class RunGroup : public QObject
{
    Q_OBJECT

public:
    static constexpr int portsPerThread = 32;
    // How many threads so many ports are spread over: one up to
    // portsPerThread, then one more for each portsPerThread, at most one a core.
    static int threadsFor(qsizetype ports);

    RunGroup(const QStringList &ports, ExchangeWaits waits, const RunPlan &plan, int connectsPerHost,
             const std::function<std::unique_ptr<ScriptSource>()> &makeSource, QObject *parent = nullptr);
    ~RunGroup() override;

    // In the order of the ports. A port's run lives in the thread it runs
    // in: from another, follow it by its signals and call it by posting.
    const std::vector<std::unique_ptr<PortRun>> &ports() const { return m_ports; }

    void start();
    // No more requests on any port: the running ones end first.
    void stopAll();
    // Every port called off now, running exchanges too, undecided.
    void interrupt();
    // Output failed: every port stops where it is; finished() is not said.
    void abort();

signals:
    void finished();

private:
    // A thread of its own and the ports it runs, made and ended in it.
    struct Lane {
        std::unique_ptr<QThread> thread;
        std::unique_ptr<QObject> context;  // lives in the thread, to call into it
        std::vector<std::size_t> ports;
    };
    template<typename Call>
    void eachPort(Call call);
    void onPortDone();

    RunPlan m_plan;
    ConnectGate m_gate;
    RunControl m_control;
    std::vector<Lane> m_lanes;  // none when the ports share this thread
    std::vector<std::unique_ptr<PortRun>> m_ports;
    std::size_t m_portsDone = 0;
    bool m_over = false;  // finished, or aborted
};
