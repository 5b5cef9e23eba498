#pragma once

#include "portrun.h"
#include "runreport.h"
#include "runidentity.h"
#include "runtally.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

class ReportSet;
class RunOutput;

// How q7265-send writes out one port's run: as a listener of the run's
// signals, so that the run itself writes nothing. Outcome lines or JSON
// records, the traces of --verbose, the failed expectations on standard
// error, the progress line, the reports and the port's tally. It lives in
// the thread of the outputs; the run may live in another.
class PortReport : public QObject
{
    Q_OBJECT

public:
    struct Settings {
        bool verbose = false;
        bool prefixed = false;  // more than one port: each line starts with the port's name and a tab
        RunIdentity identity;
    };

    // `timeoutHint`, shared by every port: said once, at the run's first
    // timeout, and then emptied. `index`: the port's place in the run, by
    // which the reports know it.
    PortReport(PortRun &run, const Settings &settings, const QString &dut, int index, RunOutput &output,
               ReportSet *reports, QString &timeoutHint, QObject *parent = nullptr);

    QString dut() const { return m_dut; }
    const RunTally &tally() const { return m_tally; }

private:
    void onExchanged(const ExchangeRecord &record);
    void onDecided(const PortRun::Decision &decision);
    QJsonObject recordOf(const PortRun::Decision &decision) const;
    static ReportCase caseOf(const PortRun::Decision &decision);
    void onNoted(const ScriptItem &item, int round);
    void onOpenFailed(const QString &message);
    void traceWire();
    QString prefixed(const QString &line) const;
    void trace(const char *what, const QString &text) const;
    void traceDropped(qint64 dropped, bool noisy) const;

    PortRun &m_run;
    Settings m_settings;
    QString m_dut;
    int m_index;
    RunOutput &m_output;
    ReportSet *m_reports;
    QString &m_timeoutHint;
    RunTally m_tally;
};
