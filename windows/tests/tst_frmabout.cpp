/*
 * Checks the About window on its own, without a main window: its frame, its controls and the ways
 * to close it. The first two tests build it on the stack and never show it, so they read what
 * construction alone set up. The closing test allocates it instead, because there the window has
 * to delete itself. Each data function fills the table for the test it is named after, which runs
 * once a row.
 */
#include "frmabout.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>

class TestFrmAbout : public QObject
{
    Q_OBJECT

private slots:
    void window();
    void controls_data();
    void controls();
    void closes_data();
    void closes();
};

void TestFrmAbout::window()
{
    FrmAbout about;
    QCOMPARE(about.objectName(), QStringLiteral("frmAbout"));
    QCOMPARE(about.windowTitle(), QStringLiteral("  Q7265  Demo"));
    QVERIFY(!about.parentWidget());
    QVERIFY(!about.isModal());
    QVERIFY(about.testAttribute(Qt::WA_DeleteOnClose));
    QCOMPARE(about.minimumSize(), QSize(382, 215));
    QCOMPARE(about.maximumSize(), QSize(382, 215));
    const Qt::WindowFlags flags = about.windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(!(flags & Qt::WindowContextHelpButtonHint));
    // The offset counts from the primary screen's top left corner: with that screen at (1920, 0)
    // the window belongs at (2086, 317).
    QCOMPARE(about.geometry(),
             QRect(QGuiApplication::primaryScreen()->geometry().topLeft() + QPoint(166, 317), QSize(382, 215)));
    // With the attribute on, closing would make Qt delete the object, and this one lives on the
    // stack.
    about.setAttribute(Qt::WA_DeleteOnClose, false);
}

void TestFrmAbout::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");

    QTest::newRow("Image1") << "Image1" << QRect(16, 24, 97, 110) << QString();
    // Seven pixels wider than its box, so that the bold title's last digit
    // is not cut off.
    QTest::newRow("lblTitle") << "lblTitle" << QRect(144, 16, 100, 32) << "Q7265";
    QTest::newRow("Label1") << "Label1" << QRect(248, 24, 81, 33) << "Demo";
    QTest::newRow("lblVersion") << "lblVersion" << QRect(192, 56, 75, 23) << "Ver 1.0.0";
    QTest::newRow("lblDescription")
        << "lblDescription" << QRect(128, 80, 235, 46)
        << "This program contains the basic routines to send and receive data from Orvane's Q7265 readers.  LRC checking is integrated.";
    QTest::newRow("Line1") << "Line1" << QRect(7, 163, 370, 2) << QString();
    QTest::newRow("lblDisclaimer") << "lblDisclaimer" << QRect(17, 175, 258, 31) << QString();
    QTest::newRow("cmdOK") << "cmdOK" << QRect(283, 175, 84, 23) << "OK";
}

void TestFrmAbout::controls()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);

    FrmAbout about;
    about.setAttribute(Qt::WA_DeleteOnClose, false);
    auto *control = about.findChild<QWidget *>(name);
    QVERIFY(control);
    QCOMPARE(control->geometry(), geometry);
    // Rows that pass QString() hold a null string and are checked for geometry alone; an empty but
    // non-null text would still be compared.
    if (!text.isNull())
        QCOMPARE(control->property("text").toString(), text);
}

void TestFrmAbout::closes_data()
{
    QTest::addColumn<QString>("how");

    QTest::newRow("OK") << "OK";
    QTest::newRow("Enter") << "Enter";
    QTest::newRow("Escape") << "Escape";
    QTest::newRow("close box") << "close box";
}

void TestFrmAbout::closes()
{
    QFETCH(QString, how);

    // QPointer turns null when the window is destroyed, which is how the last line can tell
    // deletion from mere hiding.
    const QPointer<FrmAbout> about = new FrmAbout;
    about->show();
    QVERIFY(QTest::qWaitForWindowActive(about));
    auto *ok = about->findChild<QPushButton *>(QStringLiteral("cmdOK"));
    QVERIFY(ok);
    QVERIFY(ok->isDefault());
    QCOMPARE(QApplication::focusWidget(), ok);

    if (how == QLatin1String("OK"))
        QTest::mouseClick(ok, Qt::LeftButton);
    else if (how == QLatin1String("Enter"))
        QTest::keyClick(ok, Qt::Key_Return);
    else if (how == QLatin1String("Escape"))
        QTest::keyClick(ok, Qt::Key_Escape);
    else
        about->close();

    // Qt deletes a closed window from the event loop, so the check has to keep events running
    // until that has happened.
    QTRY_VERIFY(about.isNull());
}

QTEST_MAIN(TestFrmAbout)
#include "tst_frmabout.moc"
