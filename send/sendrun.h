#pragma once

#include "portreport.h"
#include "rungroup.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

// How every port's run goes, and how it is written out.
struct RunSettings : RunPlan {
    bool verbose = false;
    bool prefixed = false;     // more than one port: each line starts with the port's name and a tab
    bool roundsNamed = false;  // several rounds: each testcase says which
    QString timeoutHint;       // said once, at the first timeout: the port was not chosen
};

// The whole run: the same script on every port at once, in one event loop,
// each port's run written out by a report of its own, and at the end the
// summary and the reports.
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
        RunIdentity identity;
        QStringList units;  // each port's unit under test, in the order of the ports; empty when unknown
    };

    SendRun(const QStringList &ports, const Settings &settings, RunOutput *output, ReportSet *reports,
            const std::function<std::unique_ptr<ScriptSource>()> &makeSource, QObject *parent = nullptr);
    ~SendRun() override;

    void start();
    // Ends the run now: running exchanges are called off, the summary and
    // the report are written, and the exit status is 128 + the signal's number.
    void interrupt(int signal);

    // For the outputs that follow the run from outside: each port's run,
    // and the summary records as --summary --json writes them.
    const std::vector<std::unique_ptr<PortRun>> &ports() const { return m_group.ports(); }
    QList<QJsonObject> summaryRecords() const;

signals:
    // The worst of the ports' statuses; 2 as well when output failed.
    void done(int exitCode);

private:
    static RunPlan planOf(const Settings &settings);
    void onFinished();
    void abortAll();
    void writeSummary();

    Settings m_settings;
    RunOutput *m_output;
    ReportSet *m_reports;
    RunGroup m_group;
    std::vector<std::unique_ptr<PortReport>> m_portReports;  // in the order of the ports
    bool m_over = false;
    int m_interrupted = 0;  // the signal that ended the run
};
