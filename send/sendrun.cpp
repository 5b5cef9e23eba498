/*
 * Runs a group of ports and boils their results down to one exit status. Control goes from start()
 * through the group's event-driven run to onFinished(), which closes the output, writes the
 * summary and then hands the reports the status. Failed output takes a shorter way, through
 * abortAll(). Both ends set m_over before they do anything else, so that done is not emitted twice
 * when their signals cross.
 */
#include "sendrun.h"

#include "reportset.h"
#include "runoutput.h"

SendRun::SendRun(const QStringList &ports, const Settings &settings, RunOutput *output, ReportSet *reports,
                 const std::function<std::unique_ptr<ScriptSource>()> &makeSource, QObject *parent)
    : QObject(parent), m_settings(settings), m_output(output), m_reports(reports),
      m_group(ports, settings.waits, planOf(settings), settings.connectsPerHost, makeSource)
{
    const PortReport::Settings reportSettings{settings.run.verbose, settings.run.prefixed, settings.identity};
    for (std::size_t i = 0; i < m_group.ports().size(); ++i) {
        PortRun &run = *m_group.ports()[i];
        // A port past the end of units gets an empty unit from value(), where operator[] would be
        // out of range.
        m_portReports.push_back(std::make_unique<PortReport>(run, reportSettings, settings.units.value(qsizetype(i)),
                                                             int(i), *output, reports, m_settings.run.timeoutHint));
    }
    connect(&m_group, &RunGroup::finished, this, &SendRun::onFinished);
    connect(output, &RunOutput::failed, this, &SendRun::abortAll);
}

SendRun::~SendRun() = default;

// Settings holds the duration beside the run settings, so it is copied into the plan here. The
// assignment slices off what RunSettings adds.
RunPlan SendRun::planOf(const Settings &settings)
{
    RunPlan plan = settings.run;
    plan.duration = settings.duration;
    return plan;
}

void SendRun::start()
{
    m_group.start();
}

void SendRun::interrupt(int signal)
{
    if (m_over || m_interrupted)
        return;
    // Set before the group is told, in case it finishes at once: onFinished() reads it for the
    // status.
    m_interrupted = signal;
    m_group.interrupt();
}

void SendRun::abortAll()
{
    if (m_over)
        return;
    m_over = true;
    m_group.abort();
    emit done(2);
}

void SendRun::onFinished()
{
    if (m_over)
        return;
    // Set before the output is finished: a failure signalled from that call would otherwise reach
    // abortAll() and emit done a second time. hasFailed() below picks it up instead.
    m_over = true;
    m_output->finish();
    int status = 0;
    for (std::size_t i = 0; i < m_portReports.size(); ++i) {
        const PortRun &run = *ports()[i];
        status = std::max(status, run.status());
        // A port that opened and ran nothing (a --duration over before the
        // port came, a script of notes) has tested nothing: that is no pass.
        if (run.status() == 0 && m_portReports[i]->tally().requests == 0 && !m_interrupted) {
            m_output->diagnostic(m_portReports.size() > 1
                                     ? QStringLiteral("q7265-send: %1: no request was run").arg(run.portName())
                                     : QStringLiteral("q7265-send: no request was run"));
            status = std::max(status, 1);
        }
    }
    if (m_settings.summary)
        writeSummary();
    // Later rules override earlier ones: ports at 0 and 1 give 1, failed output makes that 2, and
    // an interrupt by signal 2 makes it 130 all the same. After that only reports that cannot be
    // finished change it, to 2.
    if (m_output->hasFailed())
        status = 2;
    constexpr int bySignal = 128;
    if (m_interrupted)
        status = bySignal + m_interrupted;
    if (m_reports && !m_reports->finish(status)) {
        m_output->diagnostic(QStringLiteral("q7265-send: ") + m_reports->failure());
        status = 2;
    }
    emit done(status);
}

QList<QJsonObject> SendRun::summaryRecords() const
{
    const RunIdentity &identity = m_settings.identity;
    QList<QJsonObject> records;
    RunTally all;
    for (std::size_t i = 0; i < m_portReports.size(); ++i) {
        const PortReport &report = *m_portReports[i];
        all.merge(report.tally());
        QJsonObject record = summaryRecord(ports()[i]->portName(), report.tally());
        identity.stamp(record, report.dut());
        records.append(record);
    }
    if (m_portReports.size() > 1) {
        QJsonObject record = summaryRecord(std::nullopt, all, int(m_portReports.size()));
        identity.stamp(record, {});
        records.append(record);
    }
    return records;
}

void SendRun::writeSummary()
{
    if (m_settings.jsonSummary) {
        for (const QJsonObject &record : summaryRecords()) {
            if (!m_output->record(record))
                return;
        }
        return;
    }
    RunTally all;
    for (const auto &report : m_portReports)
        all.merge(report->tally());
    for (std::size_t i = 0; i < m_portReports.size(); ++i) {
        const PortReport &report = *m_portReports[i];
        const QString line = summaryLine(ports()[i]->portName(), report.tally());
        m_output->diagnostic(report.dut().isEmpty() ? line : line + QStringLiteral("; unit ") + report.dut());
    }
    if (m_portReports.size() > 1)
        m_output->diagnostic(summaryLine(QStringLiteral("all %1 ports").arg(m_portReports.size()), all));
    m_output->diagnostic(m_settings.identity.summaryLine());
}
