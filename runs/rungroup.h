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

// The same plan on several ports at once, in one event loop: their shared
// control and connection gate, and the run's end once every port's has
// come. A failure under stopOnFail stops the other ports by a posted call,
// never from inside the signal that said it.
class RunGroup : public QObject
{
    Q_OBJECT

public:
    RunGroup(const QStringList &ports, ExchangeWaits waits, const RunPlan &plan, int connectsPerHost,
             const std::function<std::unique_ptr<ScriptSource>()> &makeSource, QObject *parent = nullptr);
    ~RunGroup() override;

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
    void onPortDone();

    RunPlan m_plan;
    ConnectGate m_gate;
    RunControl m_control;
    std::vector<std::unique_ptr<PortRun>> m_ports;
    bool m_over = false;  // finished, or aborted
};
