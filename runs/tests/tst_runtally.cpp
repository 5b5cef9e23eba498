/*
 * Checks the figures of a run, from single times in a TimeDistribution up to the text that
 * summaryLine() makes of a RunTally. Small sets have expected values worked out by rank; a long
 * random run is compared with an exact sort. Quantiles are allowed a bucket's width of error where
 * a bucket may hold different times, and must match exactly where each holds only one.
 */
#include "runtally.h"

#include "exchangerecord.h"
#include "records.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <random>

using Kind = ExchangeOutcome::Kind;
using TestRecords::endedAs;

// Lets a TimeSpread be a column of a test's data table.
Q_DECLARE_METATYPE(TimeSpread)

namespace {

// A record with only the two fields that RunTally::add() reads.
ExchangeRecord endedIn(Kind kind, double milliseconds)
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
    // Quantiles of known sets, and a long run whose memory stays small.
    void timeQuantiles_data()
    {
        QTest::addColumn<QList<double>>("times");
        QTest::addColumn<double>("median");
        QTest::addColumn<double>("p95");
        QTest::newRow("one time, exact") << QList<double>{17.863} << 17.863 << 17.863;
        QTest::newRow("equal times, exact") << QList<double>{5000.4, 5000.4, 5000.4} << 5000.4 << 5000.4;
        // Of two times, 0.5 gives rank ceil(1.0) = 1 and 0.95 gives rank ceil(1.9) = 2.
        QTest::newRow("nearest rank of two") << QList<double>{1.0, 2.0} << 1.0 << 2.0;
        QList<double> hundred;
        for (int i = 1; i <= 100; ++i)
            hundred.append(i);
        QTest::newRow("1 to 100 ms") << hundred << 50.0 << 95.0;
        // All three round to 0 us and share the first bucket, so both quantiles give their mean,
        // 0.0002. For p95 that is 0.0001 off, within the microsecond allowed below.
        QTest::newRow("below a microsecond") << QList<double>{0.0001, 0.0002, 0.0003} << 0.0002 << 0.0003;
    }

    void timeQuantiles()
    {
        QFETCH(QList<double>, times);
        QFETCH(double, median);
        QFETCH(double, p95);
        TimeDistribution distribution;
        for (const double t : times)
            distribution.add(t);
        QCOMPARE(distribution.count(), times.size());
        // The 0.8% covers the wide buckets, where 1/128 of the value is the most a bucket spans;
        // the 0.001 ms covers those one microsecond wide.
        QVERIFY2(qAbs(distribution.quantile(0.5) - median) <= median * 0.008 + 0.001,
                 qPrintable(QString::number(distribution.quantile(0.5))));
        QVERIFY2(qAbs(distribution.quantile(0.95) - p95) <= p95 * 0.008 + 0.001,
                 qPrintable(QString::number(distribution.quantile(0.95))));
        QCOMPARE(distribution.min(), *std::min_element(times.begin(), times.end()));
        QCOMPARE(distribution.max(), *std::max_element(times.begin(), times.end()));
    }

    // Against an exact sort of a million times spread over six decades, the
    // quantiles stay within a bucket's width, and two halves merged give
    // the whole.
    void timeQuantilesOfALongRun()
    {
        // A fixed seed, so that a failure can be repeated.
        std::mt19937 random(7265);
        std::lognormal_distribution<double> spread(1.0, 2.0);
        std::vector<double> all;
        // Odd draws go to the first and even ones to the second, half a million each.
        TimeDistribution first, second;
        for (int i = 0; i < 1'000'000; ++i) {
            const double t = std::min(spread(random), 9000.0);
            all.push_back(t);
            (i % 2 ? first : second).add(t);
        }
        first.merge(second);
        std::sort(all.begin(), all.end());
        for (const double q : {0.5, 0.95}) {
            // The same nearest rank as quantile() uses, less one for the index: for 0.95 of a
            // million, rank 950000 at index 949999.
            const double exact = all[std::size_t(std::ceil(q * double(all.size()))) - 1];
            QVERIFY2(qAbs(first.quantile(q) - exact) <= exact * 0.008 + 0.001,
                     qPrintable(QStringLiteral("%1: %2 vs %3").arg(q).arg(first.quantile(q)).arg(exact)));
        }
        QCOMPARE(first.count(), qint64(all.size()));
        // The largest time may have been in either half, so merge() has to carry it over.
        QCOMPARE(first.max(), all.back());
    }

    void summaryLineCountsEachKind()
    {
        RunTally tally;
        ExchangeRecord reply = endedAs(Kind::Reply, "");
        reply.milliseconds = 10;
        ExchangeRecord timeout = endedAs(Kind::Timeout, "");
        timeout.milliseconds = 5000;
        tally.add(reply, Verdict::Pass);
        tally.add(reply, Verdict::Pass);
        tally.add(timeout, Verdict::Fail);
        // The "%2" in the name must come out as it went in. Of the times 10, 10 and 5000 the
        // median has rank ceil(1.5) = 2, and p95 has rank ceil(2.85) = 3.
        QCOMPARE(summaryLine(QStringLiteral("%2 port"), tally),
                 QStringLiteral("%2 port: 3 requests, 2 passed, 1 failed; reply 2, timeout 1; "
                                "ms min 10.000 median 10.000 p95 5000.000 max 5000.000"));
        // A marginal reply adds to the replies as well: kinds count how exchanges ended, whatever
        // the verdict.
        tally.add(reply, Verdict::Marginal);
        QVERIFY2(summaryLine(QStringLiteral("p"), tally).startsWith(QStringLiteral("p: 4 requests, 2 passed, 1 marginal, 1 failed; reply 3, timeout 1;")),
                 qPrintable(summaryLine(QStringLiteral("p"), tally)));
        // Without requests the line ends after the verdicts, with no kinds and no times.
        QCOMPARE(summaryLine(QStringLiteral("idle"), RunTally{}), QStringLiteral("idle: 0 requests, 0 passed, 0 failed"));
        RunTally one;
        one.add(reply, Verdict::Pass);
        QCOMPARE(summaryLine(QStringLiteral("one"), one),
                 QStringLiteral("one: 1 request, 1 passed, 0 failed; reply 1; ms min 10.000 median 10.000 p95 10.000 max 10.000"));
    }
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
    // The 95th of the hundred by rank is still 0.2, and only the largest shows the slow one. It is
    // put in the middle, as the order of arrival must not matter.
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
    // An empty tally has no spread, rather than one of zeros.
    QVERIFY(!tally.spread());
    for (const double t : times)
        tally.add(endedIn(Kind::Reply, t), Verdict::Pass);
    // Compared without tolerance: in these rows no bucket holds two different times, so the
    // quantiles are exact.
    QCOMPARE(tally.spread(), spread);
}

void TestRunTally::counts()
{
    RunTally tally;
    // One request of each verdict's kind would not show a kind counted twice, so Reply comes two
    // times.
    for (const Kind kind : {Kind::Reply, Kind::Timeout, Kind::Reply, Kind::Cancelled})
        tally.add(endedIn(kind, 1), kind == Kind::Reply ? Verdict::Pass : Verdict::Fail);
    QCOMPARE(tally.requests, 4);
    QCOMPARE(tally.count(Kind::Reply), 2);
    QCOMPARE(tally.count(Kind::Timeout), 1);
    QCOMPARE(tally.count(Kind::Cancelled), 1);
    // A kind that never occurred counts 0.
    QCOMPARE(tally.count(Kind::Status), 0);
}

QTEST_GUILESS_MAIN(TestRunTally)
#include "tst_runtally.moc"
