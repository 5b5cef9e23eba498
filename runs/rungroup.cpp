#include "rungroup.h"

RunGroup::RunGroup(const QStringList &ports, ExchangeWaits waits, const RunPlan &plan, int connectsPerHost,
                   const std::function<std::unique_ptr<ScriptSource>()> &makeSource, QObject *parent)
    : QObject(parent), m_plan(plan), m_gate(connectsPerHost)
{
    for (const QString &port : ports) {
        auto run = std::make_unique<PortRun>(port, waits, plan, makeSource(), m_control, &m_gate);
        connect(run.get(), &PortRun::done, this, &RunGroup::onPortDone);
        if (plan.stopOnFail) {
            // The failed port has stopped the control itself, so that no
            // port starts another request; those that wait are ended from
            // the event loop.
            connect(run.get(), &PortRun::decided, this, [this](const PortRun::Decision &decision) {
                if (!decision.passed())
                    QMetaObject::invokeMethod(this, &RunGroup::stopAll, Qt::QueuedConnection);
            });
        }
        m_ports.push_back(std::move(run));
    }
}

RunGroup::~RunGroup() = default;

void RunGroup::start()
{
    m_control.startClock(m_plan.duration);
    for (const auto &run : m_ports)
        run->start();
}

void RunGroup::stopAll()
{
    m_control.stop();
    for (const auto &run : m_ports)
        run->stop();
}

void RunGroup::interrupt()
{
    m_control.stop();
    for (const auto &run : m_ports)
        run->interrupt();
}

void RunGroup::abort()
{
    if (m_over)
        return;
    m_over = true;
    m_control.stop();
    for (const auto &run : m_ports)
        run->abort();
}

void RunGroup::onPortDone()
{
    if (m_over)
        return;
    for (const auto &run : m_ports) {
        if (!run->isDone())
            return;
    }
    m_over = true;
    emit finished();
}
