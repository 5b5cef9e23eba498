/*
 * Checks PreciseAlarm against real deadlines a few milliseconds away, fired from the test's own
 * event loop. The Alarms helper numbers a group of alarms and notes the order in which they fire
 * and how late each one is. A test starts them from one base time, waits until the expected number
 * has fired and then compares the order. Where an alarm must stay silent, a later one marks the
 * moment by which it would have fired. The last two tests watch a single alarm to see when,
 * relative to the event loop, it fires.
 */
#include "precisealarm.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>
#include <vector>

using namespace std::chrono_literals;
using Clock = PreciseAlarm::Clock;

namespace {

// Alarms started at offsets from one moment, and the order they fired in.
struct Alarms {
    // Held by pointer so that a test can destroy one alarm while the numbers of the others stay
    // valid.
    std::vector<std::unique_ptr<PreciseAlarm>> alarms;
    std::vector<int> fired;
    std::vector<Clock::duration> lateness;  // negative: fired early

    explicit Alarms(int count)
    {
        for (int i = 0; i < count; ++i) {
            alarms.push_back(std::make_unique<PreciseAlarm>());
            PreciseAlarm *alarm = alarms.back().get();
            // The handler keeps a pointer to this object, so an Alarms must stay where it was
            // built. The alarm itself is the context, and the connection goes with it.
            QObject::connect(alarm, &PreciseAlarm::expired, alarm, [this, i] {
                fired.push_back(i);
                lateness.push_back(Clock::now() - deadlines.at(std::size_t(i)));
            });
        }
        deadlines.resize(std::size_t(count));
    }
    void start(int i, Clock::time_point deadline)
    {
        // Stored before the alarm starts, since the handler measures lateness against it; a
        // restart overwrites it, so lateness refers to the latest deadline.
        deadlines.at(std::size_t(i)) = deadline;
        alarms.at(std::size_t(i))->start(deadline);
    }
    PreciseAlarm &operator[](int i) { return *alarms.at(std::size_t(i)); }

    std::vector<Clock::time_point> deadlines;
};

}

class TestPreciseAlarm : public QObject
{
    Q_OBJECT

private slots:
    void firesInDeadlineOrderNeverEarly_data()
    {
        QTest::addColumn<QList<int>>("offsetsMs");
        QTest::addColumn<QList<int>>("expected");
        // The results are alarm numbers, not offsets: 10 ms is number 1, 20 ms number 2 and 30 ms
        // number 0.
        QTest::newRow("started out of order") << QList<int>{30, 10, 20} << QList<int>{1, 2, 0};
        QTest::newRow("same deadline, in the order started") << QList<int>{15, 15, 15} << QList<int>{0, 1, 2};
        QTest::newRow("a passed deadline before a coming one") << QList<int>{20, -5} << QList<int>{1, 0};
        QTest::newRow("a millisecond apart") << QList<int>{2, 1, 3} << QList<int>{1, 0, 2};
    }
    void firesInDeadlineOrderNeverEarly()
    {
        QFETCH(QList<int>, offsetsMs);
        QFETCH(QList<int>, expected);
        Alarms alarms(int(offsetsMs.size()));
        // Read once for the whole group, so that equal offsets give exactly equal deadlines.
        const auto base = Clock::now();
        for (int i = 0; i < offsetsMs.size(); ++i)
            alarms.start(i, base + offsetsMs[i] * 1ms);
        QTRY_COMPARE_WITH_TIMEOUT(alarms.fired.size(), std::size_t(offsetsMs.size()), 5000);
        QCOMPARE(QList<int>(alarms.fired.begin(), alarms.fired.end()), expected);
        // Only earliness fails: a loaded machine may wake the loop late by an unknown amount.
        for (const auto late : alarms.lateness)
            QVERIFY(late >= 0ns);
        for (int i = 0; i < offsetsMs.size(); ++i)
            QVERIFY(!alarms[i].isActive());
    }

    // A deadline started again is the only one: the alarm fires once, then.
    void startAgainReplacesTheDeadline()
    {
        Alarms alarms(2);
        const auto base = Clock::now();
        alarms.start(0, base + 10ms);
        alarms.start(1, base + 20ms);
        // Were the first deadline still in force, alarm 0 would fire at 10 ms, ahead of alarm 1 at
        // 20 ms; with 30 ms in its place the order is 1, 0.
        alarms.start(0, base + 30ms);
        QTRY_COMPARE_WITH_TIMEOUT(alarms.fired.size(), std::size_t(2), 5000);
        QCOMPARE(alarms.fired, (std::vector<int>{1, 0}));
        QVERIFY(alarms.lateness[1] >= 0ns);
    }

    void stoppedAlarmDoesNotFire()
    {
        Alarms alarms(2);
        const auto base = Clock::now();
        alarms.start(0, base + 5ms);
        // Due 10 ms after the stopped one: once it has fired, the other has had its chance.
        alarms.start(1, base + 15ms);
        alarms[0].stop();
        QVERIFY(!alarms[0].isActive());
        QTRY_COMPARE_WITH_TIMEOUT(alarms.fired.size(), std::size_t(1), 5000);
        QCOMPARE(alarms.fired, std::vector<int>{1});
    }

    // Alarms due together: what a handler does to a later one holds.
    void handlerStopsOrDestroysAnAlarmDueWithIt_data()
    {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("stopped") << false;
        QTest::newRow("destroyed") << true;
    }
    void handlerStopsOrDestroysAnAlarmDueWithIt()
    {
        QFETCH(bool, destroy);
        Alarms alarms(3);
        // Connected after the handler that records the firing, and so run after it: alarm 0 is in
        // the list before it stops or destroys alarm 1, which has the same deadline and would be
        // next.
        QObject::connect(&alarms[0], &PreciseAlarm::expired, &alarms[0], [&alarms, destroy] {
            if (destroy)
                alarms.alarms[1].reset();
            else
                alarms[1].stop();
        });
        const auto due = Clock::now() + 5ms;
        alarms.start(0, due);
        alarms.start(1, due);
        alarms.start(2, due + 10ms);
        QTRY_COMPARE_WITH_TIMEOUT(alarms.fired.size(), std::size_t(2), 5000);
        QCOMPARE(alarms.fired, (std::vector<int>{0, 2}));
    }

    // Whoever starts an alarm finishes what it was doing before it fires.
    void passedDeadlineFiresFromTheLoopNotFromStart()
    {
        PreciseAlarm alarm;
        QSignalSpy expired(&alarm, &PreciseAlarm::expired);
        alarm.start(Clock::now() - 1s);
        QCOMPARE(expired.count(), 0);
        // A passed deadline still counts as pending until the loop delivers it.
        QVERIFY(alarm.isActive());
        QVERIFY(expired.wait(5000));
        QCOMPARE(expired.count(), 1);
    }

    // A handler that starts its own alarm for a passed deadline gets it on a
    // later wake, not in a loop inside the one that is firing.
    void restartFromItsHandlerWaitsForTheNextWake()
    {
        PreciseAlarm alarm;
        std::vector<int> turnsAtFiring;
        int turns = 0;
        // A zero timer fires about once per pass of the event loop, so its count tells the passes
        // apart.
        QTimer turn;
        QObject::connect(&turn, &QTimer::timeout, &turn, [&turns] { ++turns; });
        turn.start(0);
        QObject::connect(&alarm, &PreciseAlarm::expired, &alarm, [&] {
            turnsAtFiring.push_back(turns);
            if (turnsAtFiring.size() < 2)
                alarm.start(Clock::now() - 1ms);
        });
        alarm.start(Clock::now());
        QTRY_COMPARE_WITH_TIMEOUT(turnsAtFiring.size(), std::size_t(2), 5000);
        // Had the restart fired inside the first firing, both entries would hold the same count.
        QVERIFY(turnsAtFiring[1] > turnsAtFiring[0]);
    }
};

QTEST_GUILESS_MAIN(TestPreciseAlarm)
#include "tst_precisealarm.moc"
