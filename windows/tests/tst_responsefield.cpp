/*
 * Checks that a long run of hex digits is wrapped so that no byte's two digits land on different
 * lines. The test fills a box of a given width, shows it, and compares the line lengths of the
 * finished layout with the number of columns the box says it uses.
 */
#include "responsefield.h"

#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

namespace {

// Two upper-case digits a byte with nothing between them, so the text has no blank to wrap at. The
// values run 01, 26, 4B and so on, and come round after 256 bytes.
QString hexRun(int bytes)
{
    QString text;
    for (int i = 0; i < bytes; ++i)
        text += QStringLiteral("%1").arg((i * 37 + 1) % 256, 2, 16, QLatin1Char('0')).toUpper();
    return text;
}

// The length of each line the box has laid the text out in.
QList<int> lineLengths(const QPlainTextEdit &box)
{
    // A block is a whole paragraph and holds several lines once wrapped, so the lines are counted
    // in its layout.
    QList<int> lengths;
    for (QTextBlock block = box.document()->begin(); block.isValid(); block = block.next()) {
        const QTextLayout *layout = block.layout();
        for (int i = 0; i < layout->lineCount(); ++i)
            lengths.append(layout->lineAt(i).textLength());
    }
    return lengths;
}

}

class TestResponseField : public QObject
{
    Q_OBJECT

private slots:
    void linesEndBetweenPairs_data();
    void linesEndBetweenPairs();
};

void TestResponseField::linesEndBetweenPairs_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<bool>("scrolls");

    // 353 is the box in the main window; the others give every remainder of
    // the width against a pair of characters.
    QTest::newRow("the default reply fits on one line") << 353 << 9 << false;
    QTest::newRow("a long reply, box width") << 353 << 100 << false;
    QTest::newRow("a reply longer than the box shows scrolls, in pairs still") << 353 << 1000 << true;
    QTest::newRow("the largest reply") << 353 << 4095 << true;
    for (const int width : {300, 305, 310, 315})
        QTest::addRow("a long reply, width %d", width) << width << 100 << false;
    QTest::newRow("a narrow box still shows a pair a line") << 60 << 100 << true;
}

void TestResponseField::linesEndBetweenPairs()
{
    QFETCH(int, width);
    QFETCH(int, bytes);
    QFETCH(bool, scrolls);

    ResponseField box;
    QFont font(QStringLiteral("Courier New"), 12);
    font.setStyleHint(QFont::Monospace);
    box.setFont(font);
    box.resize(width, 241);
    const QString text = hexRun(bytes);
    box.setPlainText(text);
    box.show();
    // The scroll bar counts as visible only once the box itself is shown.
    QVERIFY(QTest::qWaitForWindowExposed(&box));

    QCOMPARE(box.toPlainText(), text);
    QCOMPARE(box.verticalScrollBar()->isVisible(), scrolls);
    const QList<int> lengths = lineLengths(box);
    QVERIFY(box.lineColumns() >= 2);
    QCOMPARE(box.lineColumns() % 2, 0);
    // Every line but the last has to be full; the last may be shorter, but still ends on a whole
    // pair.
    for (qsizetype i = 0; i + 1 < lengths.size(); ++i)
        QCOMPARE(lengths.at(i), box.lineColumns());
    QCOMPARE(lengths.constLast() % 2, 0);
    // The lines are as long as the box has room for: no pair wraps early.
    const qreal advance = QFontMetricsF(box.font()).horizontalAdvance(u'0');
    // contentsRect() takes in the scroll bar's strip, so its width comes off when the bar shows.
    const int room = box.contentsRect().width() - (scrolls ? box.verticalScrollBar()->width() : 0);
    // Room for another pair would be two more advances, and the bound allows 2.25. With 30 columns
    // of 10 pixels, room less 8 must stay under 322.5.
    QVERIFY(room - 8 < (box.lineColumns() + 2.25) * advance);
}

QTEST_MAIN(TestResponseField)
#include "tst_responsefield.moc"
