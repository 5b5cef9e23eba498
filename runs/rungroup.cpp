/*
 * Runs one script on many ports and emits finished() once, when the last of them is done. The
 * constructor builds the ports in its own thread if one is enough, otherwise spread over lanes,
 * each a thread with an event loop. Calls to a lane's ports, and their signals back, are posted
 * through the event loops, so onPortDone() counts in the group's thread. All ports share one
 * control and one gate.
 */
#include "rungroup.h"

#include <QThread>

#include <algorithm>

int RunGroup::threadsFor(qsizetype ports)
{
    // Rounds up, so one port beyond a full thread's share asks for another thread; zero ports
    // still give 1.
    const qsizetype wanted = (ports + portsPerThread - 1) / portsPerThread;
    return int(std::clamp<qsizetype>(wanted, 1, std::max(1, QThread::idealThreadCount())));
}

RunGroup::RunGroup(const QStringList &ports, ExchangeWaits waits, const RunPlan &plan, int connectsPerHost,
                   const std::function<std::unique_ptr<ScriptSource>()> &makeSource, QObject *parent)
    : QObject(parent), m_plan(plan), m_gate(connectsPerHost)
{
    qRegisterMetaType<PortRun::Decision>();
    // Sized before any lane starts: each port's thread then fills its own slot and nothing
    // reallocates.
    m_ports.resize(std::size_t(ports.size()));
    const auto make = [&](std::size_t i, std::unique_ptr<ScriptSource> source) {
        m_ports[i] = std::make_unique<PortRun>(ports[qsizetype(i)], waits, plan, std::move(source), m_control, &m_gate);
    };
    const int threads = threadsFor(ports.size());
    if (threads == 1) {
        for (std::size_t i = 0; i < m_ports.size(); ++i)
            make(i, makeSource());
    } else {
        m_control.openOneAtATime();
        m_lanes.resize(std::size_t(threads));
        // Dealt out in turn: five ports on two lanes give 0, 2, 4 and 1, 3.
        for (std::size_t i = 0; i < m_ports.size(); ++i)
            m_lanes[i % m_lanes.size()].ports.push_back(i);
        for (Lane &lane : m_lanes) {
            lane.thread = std::make_unique<QThread>();
            lane.context = std::make_unique<QObject>();
            lane.context->moveToThread(lane.thread.get());
            lane.thread->start();
            std::vector<std::unique_ptr<ScriptSource>> sources;
            for (std::size_t i = 0; i < lane.ports.size(); ++i)
                sources.push_back(makeSource());
            // Made in their thread, so that everything they own is its.
            QMetaObject::invokeMethod(
                lane.context.get(),
                [&] {
                    for (std::size_t k = 0; k < lane.ports.size(); ++k)
                        make(lane.ports[k], std::move(sources[k]));
                },
                Qt::BlockingQueuedConnection);
        }
    }
    for (const auto &run : m_ports) {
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
    }
}

RunGroup::~RunGroup()
{
    // Ports are destroyed in the thread they live in, as their timers require, while its event
    // loop still runs; only then is it told to quit.
    for (Lane &lane : m_lanes) {
        QMetaObject::invokeMethod(
            lane.context.get(),
            [&] {
                for (const std::size_t i : lane.ports)
                    m_ports[i].reset();
            },
            Qt::BlockingQueuedConnection);
        lane.thread->quit();
        lane.thread->wait();
    }
}

// Called at once on a port of this thread, posted to one of another.
template<typename Call>
void RunGroup::eachPort(Call call)
{
    for (const auto &run : m_ports)
        QMetaObject::invokeMethod(run.get(), call);
}

void RunGroup::start()
{
    // Set before the ports start, since they read the deadline without a lock.
    m_control.startClock(m_plan.duration);
    eachPort(&PortRun::start);
}

void RunGroup::stopAll()
{
    m_control.stop();
    eachPort(&PortRun::stop);
}

void RunGroup::interrupt()
{
    m_control.stop();
    eachPort(&PortRun::interrupt);
}

void RunGroup::abort()
{
    if (m_over)
        return;
    // Aborted ports don't say done(), so finished() is not emitted after this; a done() already
    // queued is ignored too.
    m_over = true;
    m_control.stop();
    eachPort(&PortRun::abort);
}

void RunGroup::onPortDone()
{
    if (m_over || ++m_portsDone < m_ports.size())
        return;
    m_over = true;
    emit finished();
}
