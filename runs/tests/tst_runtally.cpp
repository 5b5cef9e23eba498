#include "runtally.h"

#include "exchangerecord.h"

#include <QTest>

using Kind = ExchangeOutcome::Kind;

Q_DECLARE_METATYPE(TimeSpread)

namespace {

ExchangeRecord endedAs(Kind kind, double milliseconds)
{
    ExchangeRecord record;
    record.outcome.kind = kind;
    record.milliseconds = milliseconds;
    return record;
}

}

class TestRunTally : public QObject
{
    Q_OBJECT

private slots:
    void spread_data();
    void spread();
    void counts();
};

void TestRunTally::spread_data()
{
    QTest::addColumn<QList<double>>("times");
    QTest::addColumn<TimeSpread>("spread");

    QTest::newRow("one") << QList<double>{7} << TimeSpread{7, 7, 7, 7};
    QTest::newRow("two: the median is the lower, by rank") << QList<double>{9, 3} << TimeSpread{3, 3, 9, 9};
    // 1..20 in a jumble: the 95th percentile is the 19th, not the largest.
    QTest::newRow("twenty") << QList<double>{20, 1, 19, 2, 18, 3, 17, 4, 16, 5, 15, 6, 14, 7, 13, 8, 12, 9, 11, 10}
                            << TimeSpread{1, 10, 19, 20};
    QTest::newRow("one slow among a hundred: p95 not pulled up by it")
        << [] {
               QList<double> times(99, 0.2);
               times.insert(50, 5000);
               return times;
           }()
        << TimeSpread{0.2, 0.2, 0.2, 5000};
}

void TestRunTally::spread()
{
    QFETCH(QList<double>, times);
    QFETCH(TimeSpread, spread);

    RunTally tally;
    QVERIFY(!tally.spread());
    for (const double t : times)
        tally.add(endedAs(Kind::Reply, t), Verdict::Pass);
    QCOMPARE(tally.spread(), spread);
}

void TestRunTally::counts()
{
    RunTally tally;
    for (const Kind kind : {Kind::Reply, Kind::Timeout, Kind::Reply, Kind::Cancelled})
        tally.add(endedAs(kind, 1), kind == Kind::Reply ? Verdict::Pass : Verdict::Fail);
    QCOMPARE(tally.requests, 4);
    QCOMPARE(tally.count(Kind::Reply), 2);
    QCOMPARE(tally.count(Kind::Timeout), 1);
    QCOMPARE(tally.count(Kind::Cancelled), 1);
    QCOMPARE(tally.count(Kind::Status), 0);
}

QTEST_GUILESS_MAIN(TestRunTally)
#include "tst_runtally.moc"
