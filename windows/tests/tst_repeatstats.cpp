#include "exchangechart.h"
#include "repeatstats.h"

#include <QApplication>
#include <QImage>
#include <QTest>

using Kind = ExchangeOutcome::Kind;

class TestRepeatStats : public QObject
{
    Q_OBJECT

private slots:
    void spread_data();
    void spread();
    void counts();
    void scaleTop_data();
    void scaleTop();
    void chartBars();
};

void TestRepeatStats::spread_data()
{
    QTest::addColumn<QList<double>>("times");
    QTest::addColumn<RepeatStats::Spread>("spread");

    QTest::newRow("one") << QList<double>{7} << RepeatStats::Spread{7, 7, 7, 7};
    QTest::newRow("two: the median is the lower, by rank") << QList<double>{9, 3} << RepeatStats::Spread{3, 3, 9, 9};
    // 1..20 in a jumble: the 95th percentile is the 19th, not the largest.
    QTest::newRow("twenty") << QList<double>{20, 1, 19, 2, 18, 3, 17, 4, 16, 5, 15, 6, 14, 7, 13, 8, 12, 9, 11, 10}
                            << RepeatStats::Spread{1, 10, 19, 20};
    QTest::newRow("one slow among a hundred: p95 not pulled up by it")
        << [] {
               QList<double> times(99, 0.2);
               times.insert(50, 5000);
               return times;
           }()
        << RepeatStats::Spread{0.2, 0.2, 0.2, 5000};
}

void TestRepeatStats::spread()
{
    QFETCH(QList<double>, times);
    QFETCH(RepeatStats::Spread, spread);

    RepeatStats stats;
    QVERIFY(!stats.spread());
    for (const double t : times)
        stats.add(Kind::Reply, t);
    QCOMPARE(stats.spread(), spread);
}

void TestRepeatStats::counts()
{
    RepeatStats stats;
    for (const Kind kind : {Kind::Reply, Kind::Timeout, Kind::Reply, Kind::Cancelled})
        stats.add(kind, 1);
    QCOMPARE(stats.count(), 4);
    QCOMPARE(stats.count(Kind::Reply), 2);
    QCOMPARE(stats.count(Kind::Timeout), 1);
    QCOMPARE(stats.count(Kind::Cancelled), 1);
    QCOMPARE(stats.count(Kind::Status), 0);
}

void TestRepeatStats::scaleTop_data()
{
    QTest::addColumn<double>("tallest");
    QTest::addColumn<double>("top");

    QTest::newRow("nothing yet") << 0.0 << 1.0;
    QTest::newRow("below a millisecond") << 0.3 << 1.0;
    QTest::newRow("just over 1") << 1.01 << 2.0;
    QTest::newRow("3") << 3.0 << 5.0;
    QTest::newRow("exactly 5") << 5.0 << 5.0;
    QTest::newRow("a timeout") << 5004.0 << 10000.0;
}

void TestRepeatStats::scaleTop()
{
    QFETCH(double, tallest);
    QFETCH(double, top);

    QCOMPARE(ExchangeChart::scaleTop(tallest), top);
}

void TestRepeatStats::chartBars()
{
    ExchangeChart chart;
    chart.resize(120, 100);
    const int inView = chart.barsInView();
    QCOMPARE(inView, 40);
    // One timeout far back, then enough replies to push it off the left
    // edge; the last bar a status, at the right.
    chart.add(Kind::Timeout, 5000);
    for (int i = 0; i < inView - 1; ++i)
        chart.add(Kind::Reply, 10);
    chart.add(Kind::Status, 20);
    const QImage image = chart.grab().toImage();
    const auto columnHas = [&](int x, const QColor &colour) {
        for (int y = 0; y < image.height(); ++y) {
            if (image.pixelColor(x, y) == colour)
                return true;
        }
        return false;
    };
    // The newest at the right edge, in its kind's colour, and as tall as the
    // scale it set: 20 ms of a 20 ms scale reaches the top of the bars.
    QVERIFY(columnHas(image.width() - 2, ExchangeChart::colour(Kind::Status)));
    QVERIFY(!columnHas(image.width() - 2, ExchangeChart::colour(Kind::Reply)));
    QVERIFY(columnHas(1, ExchangeChart::colour(Kind::Reply)));
    // The timeout has scrolled out, and with it its scale.
    for (int x = 0; x < image.width(); ++x)
        QVERIFY(!columnHas(x, ExchangeChart::colour(Kind::Timeout)));
    const int replyTop = [&] {
        for (int y = 0; y < image.height(); ++y) {
            if (image.pixelColor(1, y) == ExchangeChart::colour(Kind::Reply))
                return y;
        }
        return -1;
    }();
    const int statusTop = [&] {
        for (int y = 0; y < image.height(); ++y) {
            if (image.pixelColor(image.width() - 2, y) == ExchangeChart::colour(Kind::Status))
                return y;
        }
        return -1;
    }();
    // 10 ms stands half as tall as 20 ms.
    const int bottom = image.height() - 1;
    QVERIFY(qAbs((bottom - replyTop) * 2 - (bottom - statusTop)) <= 2);
}

QTEST_MAIN(TestRepeatStats)
#include "tst_repeatstats.moc"
