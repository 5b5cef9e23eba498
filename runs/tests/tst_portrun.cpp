/*
 * Runs real PortRun and RunGroup objects against simulated readers and checks the steps, decisions
 * and exit status they come to. Single runs are followed by a StepLog made before start(); groups
 * are followed by signals received in the test's thread, also when the ports run in others. The
 * waits turn the event loop, without which neither the readers nor the posted calls would get
 * anywhere. Tests that need several threads are skipped on one core.
 */
#include "behaving.h"
#include "heldlines.h"
#include "portrun.h"
#include "rungroup.h"
#include "runcontrol.h"
#include "simulatedreader.h"

#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>

using namespace std::chrono_literals;
using Step = PortRun::Step;

// Lets a RunPlan be a column of a test's data table.
Q_DECLARE_METATYPE(RunPlan)

namespace {

// Builds a script as a source would hand it out, with line numbers counted from 1.
std::vector<ScriptItem> scriptOf(const QStringList &lines)
{
    std::vector<ScriptItem> items;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        ScriptItem item;
        item.line = i + 1;
        item.content = readScriptLine(lines[i]);
        items.push_back(item);
    }
    return items;
}

// Each step a run takes, from the one it is made in.
struct StepLog {
    // The step at construction is taken by hand, since stepChanged tells only of later ones. The
    // lambda holds this, so a log must stay where it was made.
    explicit StepLog(PortRun &run) : steps{run.step()}
    {
        QObject::connect(&run, &PortRun::stepChanged, &run, [this](Step step) { steps.append(step); });
    }
    QList<Step> steps;
};

// A plan with the defaults but for its rounds and the interval between two requests' starts.
RunPlan rounds(int count, std::chrono::milliseconds interval = 0ms)
{
    RunPlan plan;
    plan.rounds = count;
    plan.interval = interval;
    return plan;
}

}

class TestPortRun : public QObject
{
    Q_OBJECT

private slots:
    void steps_data();
    void steps();
    void stopOnFailIsPosted();
    void stoppedWhileWaitingForThePort();
    void threadsFor_data();
    void threadsFor();
    void portsOnThreads();
    void endedOnThreads_data();
    void endedOnThreads();
};

void TestPortRun::steps_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<RunPlan>("plan");
    QTest::addColumn<bool>("portThere");
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<int>("status");

    // What one request adds to the log, from a port that is ready back to ready. The rows below
    // put their expected lists together from it.
    const QList<Step> oneRequest{Step::Exchanging, Step::Deciding, Step::Ready};
    QTest::newRow("a request: opened, sent, judged by its expect line, ended")
        << QStringList{"0800030140", "expect reply"} << rounds(1) << true
        << QList<Step>{Step::Opening, Step::Ready} + oneRequest + QList<Step>{Step::Ended} << 0;
    QTest::newRow("a pause line between two requests")
        << QStringList{"0800030140", "pause 20", "0800030140"} << rounds(1) << true
        << QList<Step>{Step::Opening, Step::Ready} + oneRequest + QList<Step>{Step::Pausing, Step::Ready} + oneRequest
               + QList<Step>{Step::Ended}
        << 0;
    // Unlike a pause line, which goes back to Ready, the interval leads straight from Pausing to
    // the next Exchanging.
    QTest::newRow("the interval before the next round's request")
        << QStringList{"0800030140"} << rounds(2, 50ms) << true
        << QList<Step>{Step::Opening, Step::Ready} + oneRequest + QList<Step>{Step::Pausing} + oneRequest
               + QList<Step>{Step::Ended}
        << 0;
    // Without stopOnFail the second request is still sent, and its own success does not take back
    // the status of 1 left by the first.
    QTest::newRow("a failed expectation: the run goes on, and fails")
        << QStringList{"0800030140", "expect status 07", "0800030140"} << rounds(1) << true
        << QList<Step>{Step::Opening, Step::Ready} + oneRequest + oneRequest + QList<Step>{Step::Ended} << 1;
    // With waitPort at zero there is no second try: from Opening straight to Ended, with a status
    // of 2 to tell it from a failed request's 1.
    QTest::newRow("a port that will not open ends the run at once")
        << QStringList{"0800030140"} << rounds(1) << false << QList<Step>{Step::Opening, Step::Ended} << 2;
}

void TestPortRun::steps()
{
    QFETCH(QStringList, script);
    QFETCH(RunPlan, plan);
    QFETCH(bool, portThere);
    QFETCH(QList<Step>, steps);
    QFETCH(int, status);

    SimulatedReader reader;
    QVERIFY(reader.listen());
    QTemporaryDir dir;
    // The reader listens in every row; a row without a port gets a path in the empty temporary
    // directory instead.
    const QString port = portThere ? reader.portName() : dir.filePath(QStringLiteral("no-such-port"));
    // Declared before the run that uses it, so that it is destroyed after it.
    RunControl control;
    PortRun run(port, {}, plan, std::make_unique<HeldLines>(scriptOf(script)), control, nullptr);
    // Made before start(), so that the list begins with the step the run is created in, Opening.
    StepLog log(run);
    QSignalSpy done(&run, &PortRun::done);
    QSignalSpy openFailed(&run, &PortRun::openFailed);
    run.start();
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 5000);
    QCOMPARE(log.steps, steps);
    QCOMPARE(run.status(), status);
    QCOMPARE(openFailed.count(), portThere ? 0 : 1);
}

// A port that fails under stopOnFail stops the others, but not from inside
// its own decided(): a port paused at that moment is still paused while the
// failure is told, and ended from the event loop straight after, long
// before its pause is over.
void TestPortRun::stopOnFailIsPosted()
{
    SimulatedReader good;
    // A little slower, so that the good reader's port is in its pause by
    // the time this one's reply has come.
    SimulatedReader failing(behaving([](SimBehaviour &b) {
        // The status reply fails the script's "expect reply", and the gap between bytes delays it.
        b.status = 0x07;
        b.byteGap = 5ms;
    }));
    QVERIFY(good.listen());
    QVERIFY(failing.listen());
    RunPlan plan;
    plan.stopOnFail = true;
    // The good port passes its first request and then pauses for 3 s; its second request must not
    // go out.
    const std::vector<ScriptItem> script = scriptOf({"0800030140", "expect reply", "pause 3000", "0800030140"});
    RunGroup group({good.portName(), failing.portName()}, {}, plan, 4,
                   [&] { return std::make_unique<HeldLines>(script); });
    PortRun &paused = *group.ports()[0];
    PortRun &failed = *group.ports()[1];
    QList<Step> pausedWhenTold;
    // Two ports share this thread, so the lambda runs inside the failing port's signal and sees
    // the other port's step at that very moment.
    connect(&failed, &PortRun::decided, this, [&](const PortRun::Decision &decision) {
        if (!decision.passed())
            pausedWhenTold.append(paused.step());
    });
    QSignalSpy pausedDecided(&paused, &PortRun::decided);
    QSignalSpy finished(&group, &RunGroup::finished);
    group.start();
    // Shorter than the 3 s pause: a group that waited for the pause to end would run into this
    // timeout.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 2500);

    // One failure was told, and the other port was neither ended nor still exchanging at that
    // time.
    QCOMPARE(pausedWhenTold, QList<Step>{Step::Pausing});
    QCOMPARE(paused.step(), Step::Ended);
    // Only the request before the pause was decided. Being stopped does not count as a failure, so
    // this port's status stays 0 while the failing one's is 1.
    QCOMPARE(pausedDecided.count(), 1);
    QCOMPARE(paused.status(), 0);
    QCOMPARE(failed.status(), 1);
}

// A port waited for (--wait-port) and stopped meanwhile stays ended: the
// wait's next try does not open it behind the run's back.
void TestPortRun::stoppedWhileWaitingForThePort()
{
    QTemporaryDir dir;
    const QString port = dir.filePath(QStringLiteral("comes-later"));
    SimulatedReader reader;
    RunPlan plan;
    // Far longer than the test takes, so the wait cannot have run out by itself.
    plan.waitPort = 5000ms;
    RunControl control;
    PortRun run(port, {}, plan, std::make_unique<HeldLines>(scriptOf({"0800030140"})), control, nullptr);
    QSignalSpy done(&run, &PortRun::done);
    QSignalSpy decided(&run, &PortRun::decided);
    run.start();
    QCOMPARE(run.step(), Step::Opening);
    control.stop();
    run.stop();
    // Checked before the event loop turns again: stop() ends a waiting run at once.
    QCOMPARE(run.step(), Step::Ended);
    // The port appears while the wait would still be trying.
    QVERIFY(reader.listen(port));
    // Two of the wait's intervals, time enough for a try that was still pending to find the port.
    QTest::qWait(int(PortWait::interval.count()) * 2);
    QCOMPARE(run.step(), Step::Ended);
    QCOMPARE(done.count(), 1);
    QCOMPARE(decided.count(), 0);
}

void TestPortRun::threadsFor_data()
{
    QTest::addColumn<int>("ports");
    QTest::addColumn<int>("threads");

    // At least one, so that the expected figures hold even if the number of cores is not known.
    const int cores = std::max(1, QThread::idealThreadCount());
    QTest::newRow("one port: this thread") << 1 << 1;
    QTest::newRow("a few dozen share this thread") << RunGroup::portsPerThread << 1;
    // 33 ports need two threads, unless there is only one core.
    QTest::newRow("one more: a second thread") << RunGroup::portsPerThread + 1 << std::min(2, cores);
    // 100000 ports would fill 3125 threads of 32 each, so here the number of cores is the limit.
    QTest::newRow("thousands: at most one a core") << 100000 << cores;
}

void TestPortRun::threadsFor()
{
    QFETCH(int, ports);
    QFETCH(int, threads);

    QCOMPARE(RunGroup::threadsFor(ports), threads);
}

// Past a few dozen ports, the runs are spread over threads: each port's
// decisions still come in its own order, every one of them, and the run
// ends once.
void TestPortRun::portsOnThreads()
{
    if (QThread::idealThreadCount() < 2)
        QSKIP("one core: the ports share one thread");
    // 40 ports: more than one thread's share, less than two.
    const int count = RunGroup::portsPerThread + 8;
    std::vector<std::unique_ptr<SimulatedReader>> readers;
    QStringList ports;
    for (int i = 0; i < count; ++i) {
        readers.push_back(std::make_unique<SimulatedReader>());
        QVERIFY(readers.back()->listen());
        ports.append(readers.back()->portName());
    }
    RunPlan plan;
    plan.rounds = 3;
    const std::vector<ScriptItem> script = scriptOf({"0800030140", "expect reply"});
    RunGroup group(ports, {}, plan, 4, [&] { return std::make_unique<HeldLines>(script); });
    // One list of round numbers for each port. The name hides the rounds() helper within this
    // test.
    QList<QList<int>> rounds(count);
    QSet<QThread *> threads;
    for (int i = 0; i < count; ++i) {
        PortRun &run = *group.ports()[std::size_t(i)];
        threads.insert(run.thread());
        // With this as the context, a decision made in a port's thread is delivered in the test's
        // thread, so the lists need no lock.
        connect(&run, &PortRun::decided, this, [&rounds, i](const PortRun::Decision &decision) {
            QVERIFY(decision.passed());
            rounds[i].append(decision.round);
        });
    }
    // Both lanes have threads of their own; past portsPerThread the calling thread runs no port.
    QCOMPARE(threads.size(), 2);
    QVERIFY(!threads.contains(QThread::currentThread()));
    QSignalSpy finished(&group, &RunGroup::finished);
    group.start();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
    for (int i = 0; i < count; ++i)
        QCOMPARE(rounds[i], (QList<int>{1, 2, 3}));
    // Leaves time for a second finished() to show itself before the count is checked again.
    QTest::qWait(50);
    QCOMPARE(finished.count(), 1);
}

// Ports on threads of their own, each in an exchange that waits for a
// silent reader, ended from this thread: called off at once and not
// decided, or each running exchange first, decided, and then no more.
void TestPortRun::endedOnThreads_data()
{
    QTest::addColumn<bool>("interrupted");
    QTest::newRow("interrupted: called off, undecided") << true;
    QTest::newRow("stopped: each running exchange ends first") << false;
}

void TestPortRun::endedOnThreads()
{
    QFETCH(bool, interrupted);
    if (QThread::idealThreadCount() < 2)
        QSKIP("one core: the ports share one thread");
    // 33 ports, the fewest that are spread over threads.
    const int count = RunGroup::portsPerThread + 1;
    SimBehaviour silent;
    silent.silent = true;
    std::vector<std::unique_ptr<SimulatedReader>> readers;
    QStringList ports;
    for (int i = 0; i < count; ++i) {
        readers.push_back(std::make_unique<SimulatedReader>(silent));
        QVERIFY(readers.back()->listen());
        ports.append(readers.back()->portName());
    }
    ExchangeWaits waits;
    // A silent reader keeps its exchange running this long: enough to end the group in the middle
    // of it, short enough for the stopped row to see the timeout.
    waits.header = 300ms;
    RunPlan plan;
    plan.rounds = 0;  // until ended
    const std::vector<ScriptItem> script = scriptOf({"0800030140"});
    RunGroup group(ports, waits, plan, 4, [&] { return std::make_unique<HeldLines>(script); });
    // A plain int will do, as the connections below deliver to this thread.
    int decided = 0;
    for (const auto &run : group.ports())
        connect(run.get(), &PortRun::decided, this, [&decided] { ++decided; });
    QSignalSpy finished(&group, &RunGroup::finished);
    group.start();
    // Every port's first request is out once its reader has read it.
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(readers.cbegin(), readers.cend(),
                                         [](const auto &reader) { return reader->bytesReceived() >= 8; }),
                             5000);
    // Every request is out and none is decided yet, so what follows acts on running exchanges.
    // This needs the last request to be out before the first port's 300 ms are over.
    QCOMPARE(decided, 0);
    if (interrupted)
        group.interrupt();
    else
        group.stopAll();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 5000);
    QTest::qWait(50);
    // Stopped, each port decides the one exchange it was in and starts no other, though the plan
    // has no last round: 33 decisions in all.
    QCOMPARE(decided, interrupted ? 0 : count);
    // The script has no expect line, yet an exchange that ends in silence fails its port; one
    // called off leaves the status at 0.
    for (const auto &run : group.ports())
        QCOMPARE(run->status(), interrupted ? 0 : 1);
    QCOMPARE(finished.count(), 1);
}

QTEST_GUILESS_MAIN(TestPortRun)
#include "tst_portrun.moc"
