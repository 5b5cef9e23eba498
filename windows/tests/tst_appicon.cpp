/*
 * Checks the sizes of the application icon: what is drawn for a size asked for, and which sizes it
 * offers.
 */
#include "appicon.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QTest>

class TestAppIcon : public QObject
{
    Q_OBJECT

private slots:
    void drawnAt_data();
    void drawnAt();
    void offersEverySize();
};

void TestAppIcon::drawnAt_data()
{
    QTest::addColumn<QSize>("asked");
    QTest::addColumn<QSize>("drawn");

    QTest::newRow("a size of its own: that file") << QSize(32, 32) << QSize(32, 32);
    QTest::newRow("the smallest") << QSize(16, 16) << QSize(16, 16);
    QTest::newRow("between sizes: the next larger file, scaled down") << QSize(20, 20) << QSize(20, 20);
    // The shorter side decides: a square inside 64 by 40 can be at most 40 by 40.
    QTest::newRow("wider than high: square, fitted") << QSize(64, 40) << QSize(40, 40);
    QTest::newRow("larger than any file: the largest, never scaled up") << QSize(512, 512) << QSize(256, 256);
}

void TestAppIcon::drawnAt()
{
    QFETCH(QSize, asked);
    QFETCH(QSize, drawn);

    const QIcon icon = applicationIcon();
    const QPixmap pixmap = icon.pixmap(asked);
    QVERIFY(!pixmap.isNull());
    QCOMPARE(pixmap.size(), drawn);
    // actualSize() has to foretell the size that pixmap() really gives.
    QCOMPARE(icon.actualSize(asked), drawn);
}

void TestAppIcon::offersEverySize()
{
    // Lists compare in order too, so the sizes have to come smallest first.
    QCOMPARE(applicationIcon().availableSizes(),
             QList<QSize>({{16, 16}, {32, 32}, {48, 48}, {64, 64}, {128, 128}, {256, 256}}));
}

QTEST_MAIN(TestAppIcon)
#include "tst_appicon.moc"
