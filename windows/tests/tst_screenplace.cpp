#include "frmabout.h"
#include "frmmain.h"
#include "screenplace.h"

#include <QApplication>
#include <QAbstractScrollArea>
#include <QScreen>
#include <QScrollBar>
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
    void fittedSize_data();
    void fittedSize();
    void everyControlReachable();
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

void TestScreenPlace::fittedSize_data()
{
    QTest::addColumn<QSize>("room");
    QTest::addColumn<QSize>("fitted");

    // The main window's content is 501 x 530; scroll bars 16 wide.
    QTest::newRow("room to spare: its own size") << QSize(1024, 738) << QSize(501, 530);
    QTest::newRow("exactly its size: no bars") << QSize(501, 530) << QSize(501, 530);
    QTest::newRow("too low: a bar down the side, and the width for it")
        << QSize(910, 480) << QSize(517, 480);
    QTest::newRow("too low, and the bar then leaves it too narrow: bars both ways")
        << QSize(510, 480) << QSize(510, 480);
    QTest::newRow("too narrow: a bar across the foot") << QSize(400, 700) << QSize(400, 546);
    QTest::newRow("too small both ways") << QSize(320, 240) << QSize(320, 240);
}

void TestScreenPlace::fittedSize()
{
    QFETCH(QSize, room);
    QFETCH(QSize, fitted);

    QCOMPARE(::fittedSize(QSize(501, 530), room, 16), fitted);
}

void TestScreenPlace::everyControlReachable()
{
    // The screen here is 400 x 400 to the program: the window takes what
    // there is, and each control the keyboard reaches is scrolled into view
    // as it gets the focus, wherever it lies in the content.
    FrmMain window{QString()};
    window.showAtStart();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY(available.contains(window.frameGeometry()));
    auto *area = window.findChild<QAbstractScrollArea *>(QStringLiteral("scrollArea"));
    QVERIFY(area);
    QVERIFY(area->verticalScrollBar()->maximum() > 0);

    // Where the keys act is in view: a field's caret, a button's middle.
    const auto inView = [&](const char *name) {
        auto *control = window.findChild<QWidget *>(QLatin1String(name));
        if (!control || !control->hasFocus())
            return false;
        const QRect at = control->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        return area->viewport()->rect().contains(QRect(control->mapTo(area->viewport(), at.topLeft()), at.size()));
    };
    QVERIFY(inView("txtRequest"));
    for (const char *name : {"txtResponse", "cmdRead", "txtRequest"}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY2(inView(name), name);
    }
    // The port row, at the foot, by its key.
    QTest::keyClick(&window, Qt::Key_P, Qt::AltModifier);
    QVERIFY(inView("cboPort"));
    // And back up to the request at the top.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTRY_VERIFY(QApplication::focusWidget() != nullptr);
    window.findChild<QWidget *>(QStringLiteral("txtRequest"))->setFocus(Qt::ShortcutFocusReason);
    QVERIFY(inView("txtRequest"));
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
