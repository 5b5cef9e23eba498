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
    void longRun_data();
    void longRun();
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

// However many bars are folded together to keep the run's memory flat, the
// whole run stays in view, and its longest exchange and its failures are
// still told by their numbers.
void TestExchangeChart::longRun_data()
{
    QTest::addColumn<int>("exchanges");

    QTest::newRow("a few hundred, each kept") << 300;
    QTest::newRow("past the kept bars: pairs folded once") << 8192 + 5;
    QTest::newRow("past them many times over") << 70001;
}

void TestExchangeChart::longRun()
{
    QFETCH(int, exchanges);

    ExchangeChart chart;
    chart.resize(400, 100);
    const int slowest = exchanges * 2 / 3;
    int failures = 0;
    for (int i = 0; i < exchanges; ++i) {
        ExchangeRecord record;
        const bool failed = i % 97 == 5;
        failures += failed ? 1 : 0;
        record.outcome.kind = failed ? Kind::Timeout : Kind::Reply;
        record.milliseconds = i == slowest ? 900 : 10 + i % 7;
        record.startedMs = qint64(i) * 10;
        chart.add(record, !failed);
    }
    const QString whole = chart.describe({0, exchanges - 1});
    QVERIFY2(whole.startsWith(QStringLiteral("Exchanges 1 to %1, %2 failed; the longest, %3 at ")
                                  .arg(exchanges)
                                  .arg(failures)
                                  .arg(slowest + 1)),
             qPrintable(whole));
    QVERIFY2(whole.endsWith(QStringLiteral(": 900.0 ms, reply")), qPrintable(whole));

    // The columns cover the run from its first exchange to its last, each
    // following on from the one before.
    qsizetype next = 0;
    for (int x = 0; x < chart.width(); ++x) {
        const ExchangeChart::Span span = chart.spanAt(x);
        if (span.last < span.first)
            continue;
        QVERIFY2(span.first == next || span.first == next - (span.last - span.first + 1),
                 qPrintable(QStringLiteral("column %1: %2 to %3 after %4").arg(x).arg(span.first).arg(span.last).arg(next)));
        next = span.last + 1;
    }
    QCOMPARE(next, exchanges);
}

QTEST_MAIN(TestExchangeChart)
#include "tst_exchangechart.moc"
