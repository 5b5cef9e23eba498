#include "frmabout.h"
#include "frmmain.h"
#include "screenplace.h"

#include <QApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>

// Runs with the screen scaled by 2, so that the offscreen screen of 800 x 800
// is 400 x 400 to the windows: too small for the main window, and for the
// About window at its place.
class TestScreenPlace : public QObject
{
    Q_OBJECT

private slots:
    void fitInside_data();
    void fitInside();
    void windowsOnASmallScreen_data();
    void windowsOnASmallScreen();
};

void TestScreenPlace::fitInside_data()
{
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("placed");

    const QRect screen(0, 0, 1024, 768);
    QTest::newRow("fits: stays where it is") << QRect(100, 100, 501, 560) << screen << QRect(100, 100, 501, 560);
    QTest::newRow("fits exactly at the corner") << QRect(523, 208, 501, 560) << screen << QRect(523, 208, 501, 560);
    QTest::newRow("past the bottom: moved up") << QRect(100, 300, 501, 560) << screen << QRect(100, 208, 501, 560);
    QTest::newRow("past the right: moved left") << QRect(600, 100, 501, 560) << screen << QRect(523, 100, 501, 560);
    QTest::newRow("under a panel at the top: moved down")
        << QRect(100, 10, 501, 560) << QRect(0, 32, 1024, 736) << QRect(100, 32, 501, 560);
    QTest::newRow("taller than the screen: title bar kept at the top")
        << QRect(100, 100, 501, 560) << QRect(0, 0, 640, 512) << QRect(100, 0, 501, 560);
    QTest::newRow("larger both ways: top-left corner at the screen's")
        << QRect(100, 100, 501, 560) << QRect(0, 0, 400, 300) << QRect(0, 0, 501, 560);
    QTest::newRow("second screen to the left of the first")
        << QRect(-1200, 700, 501, 560) << QRect(-1280, 0, 1280, 1024) << QRect(-1200, 464, 501, 560);
}

void TestScreenPlace::fitInside()
{
    QFETCH(QRect, frame);
    QFETCH(QRect, available);
    QFETCH(QRect, placed);

    QCOMPARE(::fitInside(frame, available), placed);
}

void TestScreenPlace::windowsOnASmallScreen_data()
{
    QTest::addColumn<QString>("which");
    QTest::newRow("main window") << "frmMain";
    QTest::newRow("About window") << "frmAbout";
}

void TestScreenPlace::windowsOnASmallScreen()
{
    QFETCH(QString, which);

    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    std::unique_ptr<QWidget> window;
    if (which == QLatin1String("frmMain"))
        window = std::make_unique<FrmMain>(QString());
    else
        window = std::make_unique<FrmAbout>();
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));

    const QRect frame = window->frameGeometry();
    QCOMPARE(window->size(), window->minimumSize());
    if (frame.height() <= available.height() && frame.width() <= available.width()) {
        QVERIFY2(available.contains(frame), qPrintable(QStringLiteral("%1,%2").arg(frame.x()).arg(frame.y())));
    } else {
        // Larger than the screen, the window keeps its title bar and its
        // left edge on it, and with them its top-left controls. Before it is
        // shown the title bar's height is a guess, so "at the top" is within
        // a title bar's height of it.
        QVERIFY(available.contains(frame.topLeft()));
        QVERIFY(frame.top() - available.top() < 40);
        QVERIFY(frame.left() - available.left() < 10);
    }
    QVERIFY(available.contains(window->geometry().topLeft()));
}

int main(int argc, char *argv[])
{
    qputenv("QT_SCALE_FACTOR", "2");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    TestScreenPlace test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screenplace.moc"
