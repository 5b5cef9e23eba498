#pragma once

#include "connectgate.h"
#include "portrun.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

// The whole run: the same script on every port at once, in one event loop,
// and at the end the summary and the report.
class SendRun : public QObject
{
    Q_OBJECT

public:
    struct Settings {
        RunSettings run;
        ExchangeWaits waits;
        int connectsPerHost = 4;
        std::optional<std::chrono::milliseconds> duration;
        bool summary = false;
        bool jsonSummary = false;
        QString junitPath;
    };

    SendRun(const QStringList &ports, const Settings &settings, RunOutput *output, JUnitReport *junit,
            const std::function<std::unique_ptr<ScriptSource>()> &makeSource, QObject *parent = nullptr);
    ~SendRun() override;

    void start();
    // Ends the run now: running exchanges are called off, the summary and
    // the report are written, and the exit status is 128 + the signal's number.
    void interrupt(int signal);

    // For the outputs that follow the run from outside: each port's run,
    // and the summary records as --summary --json writes them.
    const std::vector<std::unique_ptr<PortRun>> &ports() const { return m_ports; }
    QList<QJsonObject> summaryRecords() const;

signals:
    // The worst of the ports' statuses; 2 as well when output failed.
    void done(int exitCode);

private:
    void onPortDone();
    void stopAll();
    void abortAll();
    void writeSummary();

    Settings m_settings;
    RunOutput *m_output;
    JUnitReport *m_junit;
    ConnectGate m_gate;
    RunShared m_shared;
    std::vector<std::unique_ptr<PortRun>> m_ports;
    bool m_finished = false;
    int m_interrupted = 0;  // the signal that ended the run
};
