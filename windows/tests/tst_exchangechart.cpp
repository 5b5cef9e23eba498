#include "exchangechart.h"

#include <QApplication>
#include <QImage>
#include <QTest>

using Kind = ExchangeOutcome::Kind;

Q_DECLARE_METATYPE(ExchangeChart::Scale)

class TestExchangeChart : public QObject
{
    Q_OBJECT

private slots:
    void scaleTop_data();
    void scaleTop();
    void scaleFor_data();
    void scaleFor();
    void chartBars_data();
    void chartBars();
};

void TestExchangeChart::scaleTop_data()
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

void TestExchangeChart::scaleTop()
{
    QFETCH(double, tallest);
    QFETCH(double, top);

    QCOMPARE(ExchangeChart::scaleTop(tallest), top);
}

void TestExchangeChart::scaleFor_data()
{
    QTest::addColumn<QList<double>>("times");
    QTest::addColumn<ExchangeChart::Scale>("scale");

    QList<double> steady(40, 10.0);
    QTest::newRow("steady: the tallest sets the scale") << steady << ExchangeChart::Scale{10, false};
    QList<double> spread = steady;
    spread.append(30);
    QTest::newRow("a bar three times the rest: still in scale") << spread << ExchangeChart::Scale{50, false};
    QList<double> outlier = steady;
    outlier.append(5000);
    QTest::newRow("one far above the rest: cut, the rest in a scale of their own")
        << outlier << ExchangeChart::Scale{20, true};
    QList<double> halfTimeouts(20, 10.0);
    halfTimeouts += QList<double>(20, 4000.0);
    QTest::newRow("many far above: not cut, they are the run") << halfTimeouts << ExchangeChart::Scale{5000, false};
    QTest::newRow("five, one far above: cut") << QList<double>{10, 5000, 10, 12, 10} << ExchangeChart::Scale{20, true};
    QTest::newRow("none") << QList<double>{} << ExchangeChart::Scale{1, false};
}

void TestExchangeChart::scaleFor()
{
    QFETCH(QList<double>, times);
    QFETCH(ExchangeChart::Scale, scale);

    QCOMPARE(ExchangeChart::scaleFor(times), scale);
}

void TestExchangeChart::chartBars_data()
{
    QTest::addColumn<int>("bars");

    QTest::newRow("a few: a bar each") << 5;
    QTest::newRow("more bars than pixels: the whole run in view") << 1000;
}

void TestExchangeChart::chartBars()
{
    QFETCH(int, bars);

    ExchangeChart chart;
    chart.resize(120, 100);
    // A timeout first, that failed and stands far above the rest; then
    // replies; the last a status reply that failed.
    const auto record = [](Kind kind, double ms, qint64 at) {
        ExchangeRecord r;
        r.outcome.kind = kind;
        r.milliseconds = ms;
        r.startedMs = at;
        return r;
    };
    chart.add(record(Kind::Timeout, 5000, 0), false);
    for (int i = 1; i < bars - 1; ++i)
        chart.add(record(Kind::Reply, 10, i * 100), true);
    chart.add(record(Kind::Status, 12, (bars - 1) * 100), false);
    const QImage image = chart.grab().toImage();
    const auto columnHas = [&](int x, const QColor &colour) {
        for (int y = 0; y < image.height(); ++y) {
            if (image.pixelColor(x, y) == colour)
                return true;
        }
        return false;
    };
    const QColor text = chart.palette().color(QPalette::Text);
    const auto topOf = [&](int x, const QColor &colour) {
        for (int y = 0; y < image.height(); ++y) {
            if (image.pixelColor(x, y) == colour)
                return y;
        }
        return image.height();
    };

    // The first exchange at the left edge, the last at the right end of
    // the bars: nothing scrolled away.
    const ExchangeChart::Span first = chart.spanAt(0);
    QCOMPARE(first.first, 0);
    QVERIFY(columnHas(0, ExchangeChart::colour(Kind::Timeout)));
    int lastX = 0;
    while (lastX < image.width() && chart.spanAt(lastX).last != bars - 1)
        ++lastX;
    QVERIFY(lastX < image.width());
    // The status bar is patterned: its own colour and the pattern's paler
    // one both show in it.
    QVERIFY(columnHas(lastX, ExchangeChart::colour(Kind::Status)));

    // The timeout, far above the rest, is cut at the top of the plot and
    // marked there; the replies keep half the height (10 ms of a 20 ms
    // scale) rather than a sliver under it.
    QVERIFY(topOf(0, text) < image.height() / 3);
    int middle = 0;
    while (middle < image.width() && chart.spanAt(middle).first < bars / 2)
        ++middle;
    const int replyTop = topOf(middle, ExchangeChart::colour(Kind::Reply));
    QVERIFY2(image.height() - replyTop > image.height() / 3, qPrintable(QString::number(replyTop)));
    // The failures have a mark under their bars, the replies none.
    const auto markUnder = [&](int x) { return image.pixelColor(x, image.height() - 2) == text; };
    QVERIFY(markUnder(0));
    QVERIFY(!markUnder(middle));

    // A bar's tooltip says which exchange it is.
    QVERIFY2(chart.describe(first).startsWith(bars * 12 <= 120 ? QStringLiteral("Exchange 1 at ") : QStringLiteral("Exchanges 1 to ")),
             qPrintable(chart.describe(first)));
    QVERIFY(chart.describe(first).contains(QStringLiteral("5000.0 ms, timeout, failed")));
}

QTEST_MAIN(TestExchangeChart)
#include "tst_exchangechart.moc"
