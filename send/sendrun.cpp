#include "sendrun.h"

#include "junitreport.h"
#include "runoutput.h"
#include "scriptsource.h"

SendRun::SendRun(const QStringList &ports, const Settings &settings, RunOutput *output, JUnitReport *junit,
                 const std::function<std::unique_ptr<ScriptSource>()> &makeSource, QObject *parent)
    : QObject(parent), m_settings(settings), m_output(output), m_junit(junit), m_gate(settings.connectsPerHost)
{
    m_shared.settings = settings.run;
    m_shared.output = output;
    m_shared.gate = &m_gate;
    m_shared.junit = junit;
    for (const QString &port : ports) {
        auto run = std::make_unique<PortRun>(port, settings.waits, makeSource(), m_shared);
        connect(run.get(), &PortRun::done, this, &SendRun::onPortDone);
        if (settings.run.stopOnFail)
            connect(run.get(), &PortRun::requestFailed, this, &SendRun::stopAll);
        m_ports.push_back(std::move(run));
    }
    connect(output, &RunOutput::failed, this, &SendRun::abortAll);
}

SendRun::~SendRun() = default;

void SendRun::start()
{
    if (m_settings.duration)
        m_shared.deadline = QDeadlineTimer(*m_settings.duration, Qt::PreciseTimer);
    for (const auto &run : m_ports)
        run->start();
}

void SendRun::stopAll()
{
    if (m_shared.stopping)
        return;
    m_shared.stopping = true;
    for (const auto &run : m_ports)
        run->stop();
}

void SendRun::interrupt(int signal)
{
    if (m_finished || m_interrupted)
        return;
    m_interrupted = signal;
    m_shared.stopping = true;
    for (const auto &run : m_ports)
        run->interrupt();
}

void SendRun::abortAll()
{
    if (m_finished)
        return;
    m_finished = true;
    m_shared.stopping = true;
    for (const auto &run : m_ports)
        run->abort();
    emit done(2);
}

void SendRun::onPortDone()
{
    if (m_finished)
        return;
    for (const auto &run : m_ports) {
        if (!run->isDone())
            return;
    }
    m_finished = true;
    m_output->finish();
    int status = 0;
    for (const auto &run : m_ports)
        status = std::max(status, run->status());
    if (m_settings.summary)
        writeSummary();
    if (m_output->hasFailed())
        status = 2;
    constexpr int bySignal = 128;
    if (m_interrupted)
        status = bySignal + m_interrupted;
    if (m_junit && !m_junit->finish()) {
        m_output->diagnostic(QStringLiteral("q7265-send: cannot write the JUnit report %1: %2")
                                 .arg(m_settings.junitPath, m_junit->errorString()));
        status = 2;
    }
    emit done(status);
}

QList<QJsonObject> SendRun::summaryRecords() const
{
    QList<QJsonObject> records;
    RunTally all;
    for (const auto &run : m_ports) {
        all.merge(run->tally());
        records.append(summaryRecord(run->portName(), run->tally()));
    }
    if (m_ports.size() > 1)
        records.append(summaryRecord(std::nullopt, all, int(m_ports.size())));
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
    for (const auto &run : m_ports)
        all.merge(run->tally());
    const bool several = m_ports.size() > 1;
    const QString allName = QStringLiteral("all %1 ports").arg(m_ports.size());
    for (const auto &run : m_ports)
        m_output->diagnostic(summaryLine(run->portName(), run->tally()));
    if (several)
        m_output->diagnostic(summaryLine(allName, all));
}
