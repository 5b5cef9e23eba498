/*
 * Works the main window through its own controls, mostly against simulated readers, and compares
 * what the operator sees with what the reader received and the session log recorded. A typical
 * test starts a reader, builds the window on its port name, opens the port, shows the window and
 * presses Send. Send is disabled while an exchange runs, so its being enabled again marks the end.
 * Settings and the files in the configuration folder outlive a window, which the restart tests
 * rely on; init() therefore clears them before every test and row.
 */
#include "configfolder.h"
#include "frmmain.h"
#include "mainwindowfixture.h"
#include "frmtls.h"
#include "portchooser.h"
#include "readerport.h"
#include "simulatedreader.h"
#include "waitcountdown.h"

#include <QApplication>
#include <QAbstractItemView>
#include <QClipboard>
#include <QComboBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QDialog>
#include <QDropEvent>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QDir>
#include <QScopeGuard>

#include <memory>
#include <QToolTip>

using namespace std::chrono_literals;

// A type must be known to Qt's meta-type system before it can be a column of a test table or be
// read back from a recorded signal argument, as portChangeEndsTheClearing() does with the kind of
// wait.
Q_DECLARE_METATYPE(SimBehaviour)
Q_DECLARE_METATYPE(ExchangeWaits)
Q_DECLARE_METATYPE(ReaderExchange::Wait)
Q_DECLARE_METATYPE(Qt::FocusReason)

namespace {

// Short, for the rows that run into the header wait on purpose.
constexpr ExchangeWaits quickWaits{300ms, 200ms};
// Long enough that an exchange is still waiting while the test acts.
constexpr ExchangeWaits longWaits{30s, 30s};

SimBehaviour silentReader()
{
    SimBehaviour silent;
    silent.silent = true;
    return silent;
}

// The window on a reader that never answers, so that its exchange waits for
// as long as the test needs.
struct WaitingWindow : WindowOnReader {
    WaitingWindow() : WindowOnReader(silentReader(), longWaits) {}

    // Presses Send; true once the request is on the wire.
    bool sendAndWait()
    {
        if (!open())
            return false;
        QTest::mouseClick(window.send, Qt::LeftButton);
        // Eight bytes are the whole frame of a ten-digit request: the start byte, five bytes of
        // request and two of LRC. A test that puts a request of another length into the field
        // would wait here in vain.
        return QTest::qWaitFor([this] { return reader.bytesReceived() == 8; });
    }
};

// The windows looked for have no parent, so a search among the main window's children would miss
// them. Hidden ones are left out because a closed window can stay in the list until the event loop
// deletes it.
QList<QWidget *> visibleWindows(QLatin1String name)
{
    QList<QWidget *> found;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->objectName() == name && w->isVisible())
            found.append(w);
    }
    return found;
}

QList<QWidget *> visibleAboutWindows()
{
    return visibleWindows(QLatin1String("frmAbout"));
}

QList<QWidget *> visibleLogWindows()
{
    return visibleWindows(QLatin1String("frmLog"));
}

}

class TestFrmMain : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void window();
    void controls_data();
    void controls();
    void layout();
    void newControlsInFreeSpace_data();
    void newControlsInFreeSpace();
    void fixedPitchFields();

    void requestFilter_data();
    void requestFilter();
    void pasteRefusedSaysWhy_data();
    void pasteRefusedSaysWhy();
    void clipboardShortcuts_data();
    void clipboardShortcuts();
    void caretOnFocus_data();
    void caretOnFocus();
    void tabOrder();
    void focusShows_data();
    void focusShows();
    void keys_data();
    void keys();
    void windowKeys_data();
    void windowKeys();
    void portChosenGivesTheKeyboardBack_data();
    void portChosenGivesTheKeyboardBack();

    void send_data();
    void send();
    void waiting_data();
    void waiting();
    void cancel_data();
    void cancel();
    void portChangeEndsTheClearing();
    void usableDuringExchange();
    void closingEndsExchange();
    void aboutOpensOnce_data();
    void aboutOpensOnce();

    void portChoice_data();
    void portChoice();
    void portList();
    void longPortReasonInSight();
    void portThatComesBack();
    void deviceBackIsOpenedAtOnce();
    void readingSaysMore_data();
    void readingSaysMore();
    void tlsFiles_data();
    void tlsFiles();
    void portRowSaysWhatTheServerKept();
    void portChangedDuringExchange();
    void portRemembered();
    void recentPorts();
    void portKey();

    void recallAcrossRestart();
    void historyKeptAfterTheExchange();
    void historyFromAnEarlierVersion();
    void historyThatCannotBeKept();
    void sessionLog();
    void logWindowOpensOnce_data();
    void logWindowOpensOnce();
};

void TestFrmMain::initTestCase()
{
    // The request history goes to settings of the tests' own, not the user's.
    QStandardPaths::setTestModeEnabled(true);
    // This has to hold before init() runs for the first time, since init() clears the settings.
    // When initTestCase() fails, Qt Test runs none of the tests, and the user's own settings are
    // left as they were.
    QVERIFY(QSettings().fileName().contains(QStringLiteral(".qttest")));
}

void TestFrmMain::init()
{
    // Runs before every row too, not just once a test function, so no row sees the port, history
    // or saved requests of the one before. QFile::remove() takes away files only; a test that puts
    // a folder under one of these names has to remove it itself.
    QSettings().clear();
    for (const char *name : {"history.txt", "saved-requests.txt"})
        QFile::remove(configFile(QLatin1String(name)));
}

void TestFrmMain::cleanup()
{
    // Runs after a failed test as well. Windows without a parent outlive the main window's scope,
    // and one left open would spoil the counts in the tests that expect exactly one. Only About
    // and log windows are looked for, so tests that open other kinds close them themselves.
    for (QWidget *w : visibleAboutWindows() + visibleLogWindows())
        w->close();
    QTRY_VERIFY(visibleAboutWindows().isEmpty());
    QTRY_VERIFY(visibleLogWindows().isEmpty());
}

void TestFrmMain::window()
{
    MainWindow w;
    QVERIFY(w.complete());
    QCOMPARE(w.form.objectName(), QStringLiteral("frmMain"));
    QCOMPARE(w.form.windowTitle(), QStringLiteral("  Q7265 Utility"));
    // A QDialog hides itself on Escape. In this window the key cancels an exchange, and with none
    // running it must leave the window open, which keys() checks.
    QVERIFY(!qobject_cast<QDialog *>(&w.form));
    // Equal minimum and maximum sizes are what keep the window from being resized.
    QCOMPARE(w.form.minimumSize(), QSize(501, 530));
    QCOMPARE(w.form.maximumSize(), QSize(501, 530));
    const Qt::WindowFlags flags = w.form.windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(!w.form.windowIcon().isNull());
    QCOMPARE(w.form.geometry(),
             QRect(QGuiApplication::primaryScreen()->geometry().topLeft() + QPoint(106, 126), QSize(501, 530)));
}

void TestFrmMain::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");

    QTest::newRow("Label2") << "Label2" << "SOH";
    QTest::newRow("lblData") << "lblData" << "Data";
    QTest::newRow("lblCSum") << "lblCSum" << "LRC";
    QTest::newRow("lblRequest") << "lblRequest" << "Request";
    QTest::newRow("lblStartByte") << "lblStartByte" << "01";
    QTest::newRow("txtRequest") << "txtRequest" << "0800030140";
    QTest::newRow("lblLRC") << "lblLRC" << "";
    QTest::newRow("lblResponse") << "lblResponse" << "Response";
    QTest::newRow("txtResponse") << "txtResponse" << "";
    QTest::newRow("cmdRead") << "cmdRead" << "Send";
    QTest::newRow("Label1") << "Label1" << "About";
    QTest::newRow("cmdCancel") << "cmdCancel" << "Cancel";
}

void TestFrmMain::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, text);

    MainWindow w;
    auto *control = w.form.findChild<QWidget *>(name);
    QVERIFY(control);
    // QPlainTextEdit has no property called "text": reading it would give an empty string whatever
    // the field held. Labels, buttons and line edits do have it and can share the other branch.
    if (const auto *edit = qobject_cast<QPlainTextEdit *>(control))
        QCOMPARE(edit->toPlainText(), text);
    else
        QCOMPARE(control->property("text").toString(), text);
}

void TestFrmMain::layout()
{
    MainWindow w;
    QVERIFY(w.complete());
    // A control's own geometry counts from its parent, which for many is the frame. Mapping to the
    // window puts all of them in one system of coordinates. A control that is not found gives a
    // null rectangle, which the frame's contains() check below rejects.
    const auto place = [&](const char *name) {
        auto *control = w.form.findChild<QWidget *>(QLatin1String(name));
        return control ? QRect(control->mapTo(&w.form, QPoint(0, 0)), control->size()) : QRect();
    };
    // True if the heading ends above the field and its middle lies within the field's width. The
    // heading may be wider or narrower than the field and need not line up with its edges.
    const auto over = [](const QRect &heading, const QRect &field) {
        return heading.bottom() < field.top() && heading.center().x() >= field.left() && heading.center().x() <= field.right();
    };
    // The request row reads start byte, request, LRC, each under its heading,
    // with its label at the left; the response below it, Send below that
    // and Cancel beside Send; the banner and About above the frame.
    const QRect startByte = place("lblStartByte");
    const QRect request = place("txtRequest");
    const QRect lrc = place("lblLRC");
    QVERIFY(over(place("Label2"), startByte));
    QVERIFY(over(place("lblData"), request));
    QVERIFY(over(place("lblCSum"), lrc));
    // right() is the last column inside a rectangle, so strict comparison still lets neighbours
    // touch: ten pixels from 0 end at 9, and the next control may begin at 10.
    QVERIFY(startByte.right() < request.left() && request.right() < lrc.left());
    QCOMPARE(startByte.top(), request.top());
    QCOMPARE(request.top(), lrc.top());
    QVERIFY(place("lblRequest").right() < startByte.left());
    const QRect response = place("txtResponse");
    QVERIFY(place("lblResponse").right() < response.left());
    QVERIFY(request.bottom() < response.top());
    const QRect send = place("cmdRead");
    const QRect cancel = place("cmdCancel");
    QVERIFY(response.bottom() < send.top());
    QCOMPARE(cancel.top(), send.top());
    // "Beside" means on the right, with a gap smaller than Send is wide.
    QVERIFY(send.right() < cancel.left() && cancel.left() - send.right() < send.width());
    const QRect frame = place("fra1");
    for (const QRect &inside : {startByte, request, lrc, response, send, cancel})
        QVERIFY(frame.contains(inside));
    QVERIFY(place("imgLogo").bottom() < frame.top());
    QVERIFY(place("Label1").bottom() < frame.top());
    // The window's own size, where the screen has room for it.
    QCOMPARE(w.form.size(), QSize(501, 530));
}

void TestFrmMain::newControlsInFreeSpace_data()
{
    QTest::addColumn<QString>("name");

    QTest::newRow("lblExplanation") << "lblExplanation";
    QTest::newRow("cmdLog") << "cmdLog";
    QTest::newRow("lblPort") << "lblPort";
    QTest::newRow("cboPort") << "cboPort";
    QTest::newRow("lblPortState") << "lblPortState";
    QTest::newRow("cmdCancel") << "cmdCancel";
    QTest::newRow("cmdRequests") << "cmdRequests";
    QTest::newRow("cmdRepeat") << "cmdRepeat";
    QTest::newRow("lblNotice") << "lblNotice";
}

// Each row takes one control and holds it against every other name in the two lists below. A name
// must be in the rows to be checked itself, and in the lists for the others to keep clear of it.
void TestFrmMain::newControlsInFreeSpace()
{
    QFETCH(QString, name);

    // The window's own controls, whose places are fixed.
    const QStringList fixed{"Label2", "lblData", "lblCSum", "lblRequest", "lblStartByte", "txtRequest",
                            "lblLRC", "lblResponse", "txtResponse", "cmdRead", "imgLogo", "Label1"};
    MainWindow w;
    auto *added = w.form.findChild<QWidget *>(name);
    QVERIFY(added);
    const QRect place(added->mapTo(&w.form, QPoint(0, 0)), added->size());
    QVERIFY(w.form.rect().contains(place));
    const QStringList others{"lblExplanation", "cmdLog", "lblPort", "cboPort", "lblPortState",
                            "cmdCancel", "cmdRequests", "cmdRepeat", "lblNotice"};
    // The frame is not in these lists, because it is meant to surround many of the controls; it
    // has its own rule at the end.
    for (const QString &other : fixed + others) {
        if (other == name)
            continue;
        auto *control = w.form.findChild<QWidget *>(other);
        QVERIFY(control);
        const QRect taken(control->mapTo(&w.form, QPoint(0, 0)), control->size());
        QVERIFY2(!place.intersects(taken), qPrintable(other));
    }
    // Inside the frame or clear of it, never across its border.
    auto *frame = w.form.findChild<QWidget *>(QStringLiteral("fra1"));
    QVERIFY(frame);
    const QRect framePlace(frame->mapTo(&w.form, QPoint(0, 0)), frame->size());
    QVERIFY(framePlace.contains(place) || !framePlace.intersects(place));
}

void TestFrmMain::fixedPitchFields()
{
    MainWindow w;
    for (const char *name : {"lblStartByte", "txtRequest", "lblLRC", "txtResponse"}) {
        auto *control = w.form.findChild<QWidget *>(QLatin1String(name));
        QVERIFY(control);
        QCOMPARE(control->font().family(), QStringLiteral("Courier New"));
        QCOMPARE(control->font().pointSize(), 12);
        // font() repeats what was asked for even on a machine without Courier New. QFontInfo tells
        // which font took its place, and that one must be fixed pitch too, or the hex digits would
        // not line up.
        QVERIFY2(QFontInfo(control->font()).fixedPitch(), name);
    }
}

// A row sets the field and the caret, enters the input in one of four ways and gives the text and
// caret expected afterwards. Typing drops unusable characters one at a time. Pasting and dropping
// judge the text as a whole: it either goes in closed up or leaves the field as it was.
void TestFrmMain::requestFilter_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("caretAfter");

    QTest::newRow("typed lower case comes out upper case") << "typed" << "" << 0 << "a1b2" << "A1B2" << 4;
    QTest::newRow("typed g, space and hyphen are dropped") << "typed" << "" << 0 << "g -" << "" << 0;
    QTest::newRow("typed upper-case G is dropped") << "typed" << "08" << 2 << "G" << "08" << 2;
    // The filter lets the full stop through, yet it is no digit: Send refuses it later and names
    // its position, as a row of send_data() shows.
    QTest::newRow("typed full stop stays") << "typed" << "08" << 2 << "." << "08." << 3;
    QTest::newRow("typed into the middle") << "typed" << "0800" << 2 << "ff" << "08FF00" << 4;
    QTest::newRow("pasted spaced bytes close up") << "pasted" << "" << 0 << "08 00 03 01 40" << "0800030140" << 10;
    QTest::newRow("pasted lower case comes out upper case") << "pasted" << "" << 0 << "0a0b" << "0A0B" << 4;
    // The caret stands between 08 and 40. The six digits 000301 go in there, giving 0800030140,
    // and the caret moves from 2 to 8.
    QTest::newRow("pasted into the middle leaves the caret after it")
        << "pasted" << "0840" << 2 << " 00 03 01 " << "0800030140" << 8;
    QTest::newRow("pasted tabs are dropped") << "pasted" << "" << 0 << "08\t00\t03" << "080003" << 6;
    QTest::newRow("pasted line with its line end is taken") << "pasted" << "" << 0 << "0800030140\n" << "0800030140" << 10;
    QTest::newRow("pasted line with a Windows line end is taken") << "pasted" << "" << 0 << "08 00\r\n" << "0800" << 4;
    QTest::newRow("pasted line between blank lines is taken") << "pasted" << "" << 0 << "\n  08 00 \r\n\n" << "0800" << 4;
    QTest::newRow("pasted two lines are refused, not joined")
        << "pasted" << "" << 0 << "0800030140\n0800040140" << "" << 0;
    QTest::newRow("pasted two lines with a blank one between are refused")
        << "pasted" << "08" << 2 << "00\r\n\r\n03\n" << "08" << 2;
    // U+2029 ends a paragraph without being a newline character, so looking for "\n" and "\r"
    // alone would join the two requests into one.
    QTest::newRow("pasted lines split by a paragraph separator are refused")
        << "pasted" << "" << 0 << QStringLiteral("0800\u20290300") << "" << 0;
    QTest::newRow("dropped two lines are refused") << "dropped" << "" << 0 << "0800\n0300" << "" << 0;
    QTest::newRow("pasted text with nothing usable changes nothing") << "pasted" << "0800" << 4 << "xyz" << "0800" << 4;
    QTest::newRow("pasted 0x pairs with separators become the bytes they read as")
        << "pasted" << "" << 0 << "0x08 0x00 0x03 0x01" << "08000301" << 8;
    // Between whole pairs a separator can be dropped, but here it stands between the digits 0 and
    // 3. Closing them up would make a byte that the text did not clearly say.
    QTest::newRow("pasted separator inside a pair is refused, field unchanged")
        << "pasted" << "0800" << 4 << "0:3" << "0800" << 4;
    QTest::newRow("pasted full stop among separators is refused") << "pasted" << "" << 0 << "08 .0" << "" << 0;
    QTest::newRow("paste of one digit more than a request can have is let in, to be refused on Send")
        << "pasted" << "" << 0 << QString(32762, u'0') << QString(32762, u'0') << 32762;
    // 1 << 20 is 1048576 digits. The field keeps its 08 instead of taking as much of the paste as
    // would fit.
    QTest::newRow("paste longer than that is refused whole")
        << "pasted" << "08" << 2 << QString(1 << 20, u'0') << "08" << 2;
    QTest::newRow("pasted by shortcut") << "shortcut" << "" << 0 << "de ad" << "DEAD" << 4;
    QTest::newRow("dropped") << "dropped" << "" << 0 << "be-ef" << "BEEF" << 4;
}

void TestFrmMain::requestFilter()
{
    QFETCH(QString, how);
    QFETCH(QString, before);
    QFETCH(int, caret);
    QFETCH(QString, input);
    QFETCH(QString, after);
    QFETCH(int, caretAfter);

    MainWindow w;
    QVERIFY(w.complete());
    QVERIFY(w.show());
    w.request->setText(before);
    // Has to come after setText(), which moves the caret to the end.
    w.request->setCursorPosition(caret);

    if (how == QLatin1String("typed")) {
        QTest::keyClicks(w.request, input);
    } else if (how == QLatin1String("pasted") || how == QLatin1String("shortcut")) {
        QGuiApplication::clipboard()->setText(input);
        QTest::keySequence(w.request, QKeySequence::Paste);
    } else {
        // A real drag needs a mouse and a source, so both events are sent by hand. The enter event
        // goes first, as it would in a real drag. sendEvent() returns only when the event has been
        // handled, so the data may live on the stack.
        QMimeData mime;
        mime.setText(input);
        const QPoint at = w.request->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w.request, &enter);
        QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w.request, &drop);
    }

    QCOMPARE(w.request->text(), after);
    QCOMPARE(w.request->cursorPosition(), caretAfter);
}

void TestFrmMain::pasteRefusedSaysWhy_data()
{
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("reason");

    QTest::newRow("two lines") << "0800030140\n0800040140" << "Not pasted: the text has more than one line, and a request is one line.";
    QTest::newRow("too long") << QString(40000, u'0') << "Not pasted: a request has at most 32760 digits.";
    // Positions count from 1 in the text as it was pasted, the space included: 0, 8, space, 0, and
    // G is the fifth.
    QTest::newRow("a letter that is no digit") << "08 0G" << "Not pasted: bad character at position 5.";
}

void TestFrmMain::pasteRefusedSaysWhy()
{
    QFETCH(QString, pasted);
    QFETCH(QString, reason);

    MainWindow w;
    QVERIFY(w.complete());
    QVERIFY(w.show());
    // The tooltip belongs to the whole application. One left by an earlier row could otherwise be
    // taken for this row's answer.
    QToolTip::hideText();
    QGuiApplication::clipboard()->setText(pasted);
    QTest::keySequence(w.request, QKeySequence::Paste);

    // At the field, where the operator is looking.
    QTRY_COMPARE(QToolTip::text(), reason);
    QCOMPARE(w.request->text(), QStringLiteral("0800030140"));
}

void TestFrmMain::clipboardShortcuts_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("selectAll");
    QTest::addColumn<QKeySequence::StandardKey>("key");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("clipboard");

    QTest::newRow("copy") << "" << true << QKeySequence::Copy << "0800030140" << "0800030140";
    QTest::newRow("cut") << "" << true << QKeySequence::Cut << "" << "0800030140";
    QTest::newRow("undo takes back a typed digit") << "7" << false << QKeySequence::Undo << "0800030140" << "before";
    // Turning c into C must not be an undo step of its own. One Undo has to take the letter away,
    // not bring back the lower-case one.
    QTest::newRow("undo takes back an upper-cased letter") << "c" << false << QKeySequence::Undo << "0800030140" << "before";
}

void TestFrmMain::clipboardShortcuts()
{
    QFETCH(QString, typed);
    QFETCH(bool, selectAll);
    QFETCH(QKeySequence::StandardKey, key);
    QFETCH(QString, field);
    QFETCH(QString, clipboard);

    MainWindow w;
    QVERIFY(w.complete());
    QVERIFY(w.show());
    // A known text on the clipboard lets the undo rows show that it was not touched, and the copy
    // and cut rows that it was replaced.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::keyClicks(w.request, typed);
    if (selectAll)
        w.request->selectAll();
    QTest::keySequence(w.request, key);

    QCOMPARE(w.request->text(), field);
    QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
}

void TestFrmMain::caretOnFocus_data()
{
    QTest::addColumn<Qt::FocusReason>("reason");
    QTest::addColumn<int>("caret");

    QTest::newRow("Tab puts it at the end, nothing selected") << Qt::TabFocusReason << 10;
    QTest::newRow("Backtab puts it at the end") << Qt::BacktabFocusReason << 10;
    QTest::newRow("focus from the program puts it at the end") << Qt::OtherFocusReason << 10;
    QTest::newRow("window activation puts it at the end") << Qt::ActiveWindowFocusReason << 10;
    // The field's menu takes the focus and gives it back. If the caret jumped then, Paste from
    // that menu would land at the end and not where the operator had put it.
    QTest::newRow("closing the field's own menu leaves it") << Qt::PopupFocusReason << 3;
}

void TestFrmMain::caretOnFocus()
{
    QFETCH(Qt::FocusReason, reason);
    QFETCH(int, caret);

    MainWindow w;
    QVERIFY(w.complete());
    QVERIFY(w.show());
    // A widget that already has the focus gets no new focus event from setFocus(), so the focus
    // must be elsewhere first. The caret goes to 3, away from both ends, so that a move to 10, the
    // end of the ten-digit text, can be told from no move.
    w.send->setFocus();
    QVERIFY(!w.request->hasFocus());
    w.request->setCursorPosition(3);

    w.request->setFocus(reason);

    QVERIFY(w.request->hasFocus());
    QCOMPARE(w.request->cursorPosition(), caret);
    QVERIFY(!w.request->hasSelectedText());
}

void TestFrmMain::tabOrder()
{
    MainWindow w;
    QVERIFY(w.complete());
    QVERIFY(w.show());
    QCOMPARE(QApplication::focusWidget(), w.request);

    // The order starts after the request field, which has the focus when the window opens, and
    // comes back to it.
    const QList<QWidget *> order{w.response, w.send, w.request};
    for (QWidget *next : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
    // A text box normally takes Tab as a character to insert. Here it must pass the key on and
    // stay empty.
    QCOMPARE(w.response->toPlainText(), QString());
}

void TestFrmMain::focusShows_data()
{
    QTest::addColumn<QString>("name");

    for (const char *name : {"txtRequest", "txtResponse", "cmdRead", "cboPort"})
        QTest::newRow(name) << name;
}

void TestFrmMain::focusShows()
{
    QFETCH(QString, name);

    // The control's edge, two pixels deep: where a focus frame shows. The
    // caret, inside, would tell a field with the focus from one without it
    // all by itself.
    const auto edge = [](QWidget *control) {
        const QImage image = control->grab().toImage();
        QList<QRgb> pixels;
        for (int x = 0; x < image.width(); ++x) {
            for (const int y : {0, 1, image.height() - 2, image.height() - 1})
                pixels.append(image.pixel(x, y));
        }
        for (int y = 0; y < image.height(); ++y) {
            for (const int x : {0, 1, image.width() - 2, image.width() - 1})
                pixels.append(image.pixel(x, y));
        }
        return pixels;
    };

    MainWindow w;
    QVERIFY(w.complete());
    QVERIFY(w.show());
    auto *control = w.form.findChild<QWidget *>(name);
    QVERIFY(control);
    // The focus must rest on some other control for the first picture: Send when the request field
    // is tested, the request field for the rest. The cast gives both branches of the conditional
    // one pointer type.
    auto *elsewhere = name == QLatin1String("txtRequest") ? static_cast<QWidget *>(w.send) : w.request;
    elsewhere->setFocus(Qt::TabFocusReason);
    QVERIFY(!control->hasFocus());
    const QList<QRgb> without = edge(control);

    control->setFocus(Qt::TabFocusReason);
    QVERIFY(control->hasFocus());
    QVERIFY(edge(control) != without);
}

// A key is pressed in the start control; the row then gives the control that must have the focus
// and how often Send must have been pressed. An empty focus means it is not checked, because the
// look comes right after the key, while the exchange is still running.
void TestFrmMain::keys_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("presses");

    QTest::newRow("Enter in the request field moves to Send, does not press it")
        << "txtRequest" << int(Qt::Key_Return) << "cmdRead" << 0;
    QTest::newRow("keypad Enter in the request field moves to Send") << "txtRequest" << int(Qt::Key_Enter) << "cmdRead" << 0;
    QTest::newRow("Enter on Send presses it") << "cmdRead" << int(Qt::Key_Return) << "" << 1;
    QTest::newRow("Space on Send presses it") << "cmdRead" << int(Qt::Key_Space) << "" << 1;
    QTest::newRow("Escape with no exchange waiting does nothing") << "txtRequest" << int(Qt::Key_Escape) << "txtRequest" << 0;
}

void TestFrmMain::keys()
{
    QFETCH(QString, start);
    QFETCH(int, key);
    QFETCH(QString, focus);
    QFETCH(int, presses);

    SimulatedReader reader;
    QVERIFY(reader.listen());
    MainWindow w(reader.portName());
    QVERIFY(w.complete());
    // The port is open even for the rows that expect no exchange, so a press that should not have
    // happened would show as a reply in the response.
    QVERIFY(w.form.openPort());
    QVERIFY(w.show());
    QSignalSpy clicked(w.send, &QPushButton::clicked);
    auto *startWidget = w.form.findChild<QWidget *>(start);
    QVERIFY(startWidget);
    startWidget->setFocus();

    QTest::keyClick(startWidget, Qt::Key(key));

    QCOMPARE(clicked.count(), presses);
    if (!focus.isEmpty())
        QCOMPARE(QApplication::focusWidget(), w.form.findChild<QWidget *>(focus));
    QVERIFY(w.form.isVisible());
    // Only a pressed Send starts an exchange, and its reply can be read once Send is enabled
    // again. Without a press the response is checked as it stands and must be empty.
    if (presses)
        QTRY_VERIFY(w.send->isEnabled());
    QCOMPARE(w.response->toPlainText(), presses ? QStringLiteral("010900030140004AB5") : QString());
}

void TestFrmMain::windowKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("alt");
    QTest::addColumn<QString>("window");  // the object name of what opens
    QTest::addColumn<QString>("button");  // the one whose letter it is, if any

    QTest::newRow("Alt+Q: Requests") << int(Qt::Key_Q) << true << "frmRequests" << "cmdRequests";
    QTest::newRow("Alt+R: Repeat") << int(Qt::Key_R) << true << "frmRepeat" << "cmdRepeat";
    QTest::newRow("Alt+L: Log") << int(Qt::Key_L) << true << "frmLog" << "cmdLog";
    QTest::newRow("Alt+T: TLS") << int(Qt::Key_T) << true << "frmTls" << "cmdTls";
    QTest::newRow("Alt+A: About, whose label keeps its text") << int(Qt::Key_A) << true << "frmAbout" << "";
    QTest::newRow("F1: About") << int(Qt::Key_F1) << false << "frmAbout" << "";
}

void TestFrmMain::windowKeys()
{
    QFETCH(int, key);
    QFETCH(bool, alt);
    QFETCH(QString, window);
    QFETCH(QString, button);

    MainWindow w;
    QVERIFY(w.complete());
    QVERIFY(w.show());
    // The letter is underlined in the button's text; the About label's
    // text stays "About".
    if (!button.isEmpty()) {
        auto *b = w.form.findChild<QPushButton *>(button);
        QVERIFY(b);
        // For letters, Qt's key codes equal the upper-case character codes, so Qt::Key_Q becomes Q
        // here. The ampersand is what makes Qt underline the next letter and bind Alt to it. Case
        // is ignored because the letter may stand inside the word.
        QVERIFY2(b->text().contains(u'&' + QString(QChar(key)), Qt::CaseInsensitive), qPrintable(b->text()));
    }
    QCOMPARE(w.about->text(), QStringLiteral("About"));

    // Sent to the control that has the focus, as a real key would be, so a field that swallowed
    // the shortcut would make the test fail.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), alt ? Qt::AltModifier : Qt::NoModifier);
    QWidget *opened = nullptr;
    // The function is called again at every poll and leaves the window it finds in opened, so that
    // the line after can close it. The name is compared among the top-level windows, since what
    // opens need not be a child of the main window.
    QTRY_VERIFY([&] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (top->objectName() == window && top->isVisible())
                opened = top;
        }
        return opened != nullptr;
    }());
    opened->close();
}

void TestFrmMain::portChosenGivesTheKeyboardBack_data()
{
    QTest::addColumn<bool>("fromList");

    QTest::newRow("typed, then Enter") << false;
    QTest::newRow("picked from the list") << true;
}

void TestFrmMain::portChosenGivesTheKeyboardBack()
{
    QFETCH(bool, fromList);

    SimulatedReader reader;
    QVERIFY(reader.listen());
    MainWindow w;
    QVERIFY(w.complete());
    QVERIFY(w.show());
    if (fromList) {
        // A recent port heads the list, so row 0 is known to be the reader whatever serial ports
        // this machine has.
        w.portField->setRecentPorts({reader.portName()});
        QTest::keyClick(&w.form, Qt::Key_P, Qt::AltModifier);
        w.portField->showPopup();
        QAbstractItemView *list = w.portField->view();
        QTRY_VERIFY(list->isVisible());
        list->setCurrentIndex(list->model()->index(0, 0));
        QTest::keyClick(list, Qt::Key_Return);
    } else {
        w.typePort(reader.portName());
    }
    QTRY_COMPARE(w.exchange->portName(), reader.portName());
    // Both ways of choosing must end with the focus in the request field. The digits below go to
    // whichever control has the focus, so they would end up in the port's name if it had stayed
    // there.
    QCOMPARE(QApplication::focusWidget(), w.request);
    // What is typed next is a request, not a port's name.
    w.request->clear();
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("0800"));
    QCOMPARE(w.request->text(), QStringLiteral("0800"));
    QCOMPARE(w.portField->currentText(), reader.portName());
}

// A row holds the reader's behaviour, the waits, the request, and what must follow: response, LRC,
// the number of bytes the reader sees and the note under the response. A refused request has no
// LRC and sends no bytes; a timed-out one still shows the LRC it was sent with.
void TestFrmMain::send_data()
{
    QTest::addColumn<SimBehaviour>("behaviour");
    QTest::addColumn<ExchangeWaits>("waits");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("response");
    QTest::addColumn<QString>("lrc");
    QTest::addColumn<qint64>("sent");
    QTest::addColumn<QString>("note");

    SimBehaviour status;
    status.status = 0x01;
    const SimBehaviour silent = silentReader();
    SimBehaviour truncated;
    truncated.truncateTo = 6;
    SimBehaviour badLrc;
    badLrc.corruptLrc = true;

    // The LRC is the XOR of all bytes from the start byte on, followed by its complement. 01, 08,
    // 00, 03, 01 and 40 give 4B, and 4B XOR FF gives B4.
    QTest::newRow("reply") << SimBehaviour{} << ExchangeWaits{} << "0800030140" << "010900030140004AB5" << "4BB4" << qint64(8)
                           << "9 bytes: device 03, status 00, no data bytes";
    QTest::newRow("status message") << status << ExchangeWaits{} << "0800030140" << " No Token Found (01)" << "4BB4"
                                    << qint64(8) << "9 bytes: device 03, status 01";
    // The simulated reader stops after six of the nine bytes. The response speaks of a bad
    // checksum just as in the next row; the note is what tells a short reply from a damaged one.
    QTest::newRow("short reply") << truncated << quickWaits << "0800030140" << " Bad Checksum" << "4BB4" << qint64(8)
                                 << "6 of 9 bytes arrived";
    QTest::newRow("whole reply, wrong LRC") << badLrc << ExchangeWaits{} << "0800030140" << " Bad Checksum" << "4BB4"
                                            << qint64(8) << "9 bytes: LRC 4AB5 expected, 4AEF received";
    QTest::newRow("odd length is refused, nothing sent")
        << SimBehaviour{} << ExchangeWaits{} << "080003014" << "Invalid request - odd number of digits" << "" << qint64(0)
        << "nothing was sent to the reader";
    // The position counts from 1: eight digits come first, so the full stop is character 9.
    QTest::newRow("full stop is refused, nothing sent")
        << SimBehaviour{} << ExchangeWaits{} << "08000301.0" << "Invalid request - bad character at position 9" << ""
        << qint64(0) << "nothing was sent to the reader";
    QTest::newRow("timeout") << silent << quickWaits << "0800030140" << "Timeout - No response" << "4BB4" << qint64(8)
                             << "nothing came back within the wait";
    // With nothing between them, the start byte is the only byte checked: 01, then its complement
    // FE, three bytes in all.
    QTest::newRow("empty request sends start byte and LRC") << silent << quickWaits << "" << "Timeout - No response"
                                                             << "01FE" << qint64(3) << "nothing came back within the wait";
}

void TestFrmMain::send()
{
    QFETCH(SimBehaviour, behaviour);
    QFETCH(ExchangeWaits, waits);
    QFETCH(QString, request);
    QFETCH(QString, response);
    QFETCH(QString, lrc);
    QFETCH(qint64, sent);
    QFETCH(QString, note);

    SimulatedReader reader(behaviour);
    QVERIFY(reader.listen());
    MainWindow w(reader.portName(), waits);
    QVERIFY(w.complete());
    QVERIFY(w.form.openPort());
    QVERIFY(w.show());
    w.request->setText(request);
    // Leftovers are put into every output first. If Send failed to clear one, or an outcome failed
    // to set it, the old text would show up in the comparisons.
    w.response->setPlainText(QStringLiteral("left from before"));
    w.lrc->setText(QStringLiteral("FFFF"));
    w.explanation->setText(QStringLiteral("left from before"));

    QTest::mouseClick(w.send, Qt::LeftButton);
    // No events have been handled since the click, and this holds for the refused requests too:
    // even an outcome known at once is delivered later, through the event loop.
    QVERIFY(!w.send->isEnabled());
    QCOMPARE(w.response->toPlainText(), QString());
    QVERIFY(w.explanation->text() != QStringLiteral("left from before"));
    // The operator goes elsewhere while the exchange waits.
    w.response->setFocus();
    w.request->setCursorPosition(0);

    // Ten seconds, because several rows run with the default waits, not the quick ones.
    QTRY_VERIFY_WITH_TIMEOUT(w.send->isEnabled(), 10000);
    QCOMPARE(w.response->toPlainText(), response);
    QCOMPARE(w.lrc->text(), lrc);
    QCOMPARE(w.explanation->text(), note);
    // Nothing left ticking once the exchange is over.
    QVERIFY(!w.countdown->isActive());
    // The test moved the focus to the response and the caret to the start. The end of the exchange
    // must bring both back, ready for the next request.
    QCOMPARE(QApplication::focusWidget(), w.request);
    QCOMPARE(w.request->cursorPosition(), request.size());

    // A good request afterwards: the reader has then seen its eight bytes
    // and, before them, exactly what the first Send put on the wire.
    w.request->setText(QStringLiteral("0800030140"));
    reader.setBehaviour({});
    QTest::mouseClick(w.send, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(w.send->isEnabled(), 10000);
    QCOMPARE(w.response->toPlainText(), QStringLiteral("010900030140004AB5"));
    // Totals since the reader started: 16 after a normal first request, 11 after the empty one,
    // and 8 after a refused one, which shows that not a single byte of it went out.
    QCOMPARE(reader.bytesReceived(), sent + 8);
}

void TestFrmMain::waiting_data()
{
    QTest::addColumn<SimBehaviour>("behaviour");
    QTest::addColumn<qint64>("bytesBack");
    QTest::addColumn<QString>("shown");

    SimBehaviour split;
    // The reader sends six of its nine bytes and then pauses for as long as the window waits, so
    // the exchange stays in its second wait while the text is read.
    split.splitAt = 6;
    split.splitPause = 30s;

    QTest::newRow("for the header") << silentReader() << qint64(0) << "waiting for the reply, 30 s left";
    QTest::newRow("for the rest") << split << qint64(6) << "waiting for the rest of the reply, 30 s left";
}

void TestFrmMain::waiting()
{
    QFETCH(SimBehaviour, behaviour);
    QFETCH(qint64, bytesBack);
    QFETCH(QString, shown);

    SimulatedReader reader(behaviour);
    QVERIFY(reader.listen());
    MainWindow w(reader.portName(), longWaits);
    QVERIFY(w.complete());
    QVERIFY(w.form.openPort());
    QVERIFY(w.show());
    QSignalSpy read(w.exchange, &ReaderExchange::replyRead);

    QTest::mouseClick(w.send, Qt::LeftButton);
    QTRY_COMPARE(reader.bytesReceived(), qint64(8));
    // The first part of the reply must have been read before the window can be waiting for the
    // rest. For the silent reader there is nothing to read.
    if (bytesBack)
        QTRY_VERIFY(!read.isEmpty());
    QTRY_COMPARE(w.explanation->text(), shown);
    QVERIFY(w.countdown->isActive());
    QCOMPARE(w.countdown->secondsLeft(), 30);

    // Closing with half a minute still to run must stop the countdown right away, not when the
    // wait would have ended.
    w.form.close();
    QVERIFY(!w.countdown->isActive());
}

// A row says how the wait is cancelled, how the reader behaves and how many reply bytes have come
// by then: none, or the six before the pause. The reader may thus still send nine bytes, three
// bytes or nothing after the cancel.
void TestFrmMain::cancel_data()
{
    QTest::addColumn<bool>("byEscape");
    QTest::addColumn<SimBehaviour>("behaviour");
    QTest::addColumn<ExchangeWaits>("waits");
    QTest::addColumn<qint64>("bytesBack");

    // The reader starts its reply 2.5 s after the frame, long after Escape.
    SimBehaviour late;
    late.splitAt = 0;
    late.splitPause = 2500ms;
    // Its header at once, the rest 1.5 s later.
    SimBehaviour split;
    split.splitAt = 6;
    split.splitPause = 1500ms;
    QTest::newRow("Escape in the header wait, the reply still to come") << true << late << ExchangeWaits{} << qint64(0);
    QTest::newRow("Cancel with half a reply in, the rest still coming")
        << false << split << ExchangeWaits{} << qint64(6);
    QTest::newRow("Cancel in the header wait of a silent reader")
        << false << silentReader() << ExchangeWaits{1500ms, 1000ms} << qint64(0);
}

void TestFrmMain::cancel()
{
    QFETCH(bool, byEscape);
    QFETCH(SimBehaviour, behaviour);
    QFETCH(ExchangeWaits, waits);
    QFETCH(qint64, bytesBack);

    SimulatedReader reader(behaviour);
    QVERIFY(reader.listen());
    MainWindow w(reader.portName(), waits);
    QVERIFY(w.complete());
    QVERIFY(w.form.openPort());
    QVERIFY(w.show());
    auto *cancel = w.form.findChild<QPushButton *>(QStringLiteral("cmdCancel"));
    QVERIFY(cancel);
    // Cancel is enabled only while there is an exchange to cancel, so it starts disabled and is so
    // again after use.
    QVERIFY(!cancel->isEnabled());
    QSignalSpy read(w.exchange, &ReaderExchange::replyRead);

    QTest::mouseClick(w.send, Qt::LeftButton);
    QTRY_COMPARE(reader.bytesReceived(), qint64(8));
    // The cancel has to fall inside the intended wait. With part of the reply expected, its
    // arrival marks the moment; with none, 300 ms pass, well short of every header wait and of the
    // 2.5 s pause.
    if (bytesBack)
        QTRY_VERIFY(!read.isEmpty());
    else
        QTest::qWait(300);
    QVERIFY(cancel->isEnabled());
    QVERIFY(!w.send->isEnabled());
    // With the focus in the response, Escape must work from outside the request field, and the
    // focus coming back can be seen.
    w.response->setFocus();
    if (byEscape)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    else
        QTest::mouseClick(cancel, Qt::LeftButton);

    // At once, not at the end of the wait.
    QCOMPARE(w.response->toPlainText(), QStringLiteral("Cancelled"));
    QVERIFY(w.send->isEnabled());
    QVERIFY(!cancel->isEnabled());
    QCOMPARE(QApplication::focusWidget(), w.request);
    const ExchangeRecord &cancelled = w.form.sessionLog().records().constLast();
    QCOMPARE(cancelled.outcome.kind, ExchangeOutcome::Kind::Cancelled);
    // What had arrived before the cancel is kept in the record: no bytes, or the six of the split
    // reply.
    QCOMPARE(cancelled.received.size(), bytesBack);
    QVERIFY(cancelled.milliseconds < 10000);

    // The reader may still answer: the line under the response says how
    // long the next frame waits, and a second Escape does not shorten it.
    QVERIFY(w.countdown->isActive());
    const int clearing = w.countdown->secondsLeft();
    QVERIFY2(clearing >= 1, qPrintable(QString::number(clearing)));
    QCOMPARE(w.explanation->text(), QStringLiteral("clearing the line: %1 s").arg(clearing));
    QTest::keyClick(w.request, Qt::Key_Escape);
    QVERIFY(w.countdown->isActive());
    // Up to a second may have gone by between the two readings, so one less is allowed. A second
    // Escape that cut the clearing short would stop the countdown or lower it further.
    QVERIFY(w.countdown->secondsLeft() >= clearing - 1);

    // Sent meanwhile, the frame waits for the line, and says so; then it
    // gets its own answer (status 0E for another device), not the rest of
    // the cancelled one's.
    w.request->selectAll();
    QTest::keyClicks(w.request, QStringLiteral("0800040140"));
    QTest::mouseClick(w.send, Qt::LeftButton);
    QVERIFY(!w.send->isEnabled());
    QTRY_VERIFY(w.explanation->text().startsWith(QStringLiteral("clearing the line: ")));
    // Still the eight bytes of the first frame: the second has been accepted but has not gone out.
    QCOMPARE(reader.bytesReceived(), qint64(8));
    QVERIFY(QTest::qWaitFor([&] { return w.send->isEnabled(); }, 15000));
    const ExchangeRecord &next = w.form.sessionLog().records().constLast();
    // A silent reader answers the second request no more than the first, so only the frame can be
    // checked. XOR of 01, 08, 00, 04, 01 and 40 is 4C, with complement B3.
    if (behaviour.silent) {
        QCOMPARE(next.outcome.kind, ExchangeOutcome::Kind::Timeout);
        QCOMPARE(next.frame, QByteArray::fromHex("0108000401404CB3"));
    } else {
        QCOMPARE(w.response->toPlainText(), QStringLiteral(" Device ID Invalid (0E)"));
        // Status 0E changes the check bytes as well: 4A, the XOR for status 00, becomes 44, with
        // complement BB. A leftover of the cancelled reply could not look like this.
        QCOMPARE(next.received, QByteArray::fromHex("0109000301400E44BB"));
        // The rest of the cancelled reply came while the line was cleared.
        QCOMPARE(next.dropped, 9 - int(bytesBack));
    }
}

// Another port is another line: the next frame does not wait for the old
// one to be cleared.
void TestFrmMain::portChangeEndsTheClearing()
{
    SimBehaviour late;
    late.splitAt = 0;
    late.splitPause = 2500ms;
    SimulatedReader reader(late);
    QVERIFY(reader.listen());
    SimulatedReader other;
    QVERIFY(other.listen());
    MainWindow w(reader.portName(), {});
    QVERIFY(w.complete());
    QVERIFY(w.form.openPort());
    QVERIFY(w.show());
    QTest::mouseClick(w.send, Qt::LeftButton);
    QTRY_COMPARE(reader.bytesReceived(), qint64(8));
    QTest::keyClick(w.request, Qt::Key_Escape);
    QCOMPARE(w.response->toPlainText(), QStringLiteral("Cancelled"));
    QVERIFY(w.countdown->isActive());

    w.typePort(other.portName());
    QCOMPARE(w.exchange->portName(), other.portName());
    QVERIFY(!w.countdown->isActive());
    // The countdown had taken the place of this note. With nothing left to clear, the note about
    // the cancelled exchange comes back.
    QCOMPARE(w.explanation->text(), QStringLiteral("the wait was cancelled"));
    // Set up after the change of port, so the first wait it records belongs to the new exchange.
    // That has to be the wait for a header; a clearing wait would come before it.
    QSignalSpy waits(w.exchange, &ReaderExchange::waitStarted);
    QVERIFY(w.sendAndFinish());
    QCOMPARE(w.response->toPlainText(), QStringLiteral("010900030140004AB5"));
    QCOMPARE(waits.first().at(0).value<ReaderExchange::Wait>(), ReaderExchange::Wait::Header);
    QCOMPARE(other.requestsAnswered(), 1);
}

void TestFrmMain::usableDuringExchange()
{
    WaitingWindow waiting;
    QVERIFY(waiting.sendAndWait());
    MainWindow &w = waiting.window;
    QVERIFY(!w.send->isEnabled());

    w.request->setFocus();
    // The field stays editable while its earlier text is on the wire. The letters go to the end,
    // where the focus put the caret, and come out in upper case.
    QTest::keyClicks(w.request, QStringLiteral("ab"));
    QCOMPARE(w.request->text(), QStringLiteral("0800030140AB"));
    QTest::keyClick(w.request, Qt::Key_Return);
    // Enter normally moves on to Send. While that button is disabled it cannot take the focus, so
    // the field keeps it.
    QCOMPARE(QApplication::focusWidget(), w.request);
    QTest::mouseClick(w.about, Qt::LeftButton);
    QCOMPARE(visibleAboutWindows().size(), 1);
    QVERIFY(!w.send->isEnabled());
    QCOMPARE(w.response->toPlainText(), QString());
}

void TestFrmMain::closingEndsExchange()
{
    WaitingWindow waiting;
    QVERIFY(waiting.sendAndWait());
    MainWindow &w = waiting.window;

    QVERIFY(w.form.close());

    // Read right after close(), with the thirty-second wait far from over: closing ends the
    // exchange and the link itself and leaves nothing to time out later.
    QCOMPARE(w.exchange->linkState(), ReaderExchange::LinkState::Closed);
    QVERIFY(!w.form.isVisible());
}

void TestFrmMain::aboutOpensOnce_data()
{
    QTest::addColumn<bool>("byKey");

    QTest::newRow("About label") << false;
    QTest::newRow("F1") << true;
}

void TestFrmMain::aboutOpensOnce()
{
    QFETCH(bool, byKey);

    MainWindow w;
    QVERIFY(w.complete());
    QVERIFY(w.show());
    const auto open = [&] {
        if (byKey)
            QTest::keyClick(&w.form, Qt::Key_F1);
        else
            QTest::mouseClick(w.about, Qt::LeftButton);
    };

    open();
    // The main window again, as after a click on it.
    w.form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w.form));
    open();

    const QList<QWidget *> shown = visibleAboutWindows();
    QCOMPARE(shown.size(), 1);
    // Without a parent and not modal, the About window neither blocks the main window nor has to
    // stay in front of it.
    QVERIFY(!shown.first()->parentWidget());
    QVERIFY(!shown.first()->isModal());
    QVERIFY(w.form.isEnabled());

    // Closing destroys the window. Opening it afterwards must build a new one, so the main window
    // may not go on using a pointer to the old one.
    const QPointer<QWidget> first = shown.first();
    first->close();
    QTRY_VERIFY(first.isNull());
    w.form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w.form));
    open();
    QCOMPARE(visibleAboutWindows().size(), 1);
}

// The words "other" and "closed-tcp" stand for names known only at run time; the test replaces
// them. A well-formed name becomes the port in use even if it does not open, and Send then reports
// the failure. A malformed one is turned down, and the reader in use goes on answering.
void TestFrmMain::portChoice_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("state");       // how the port row starts its word on it
    QTest::addColumn<QString>("response");    // Send afterwards; empty: the other reader answers
    QTest::addColumn<bool>("inUse");          // the typed name is the port in use afterwards

    QTest::newRow("another reader, typed") << "other" << "open" << "" << true;
    QTest::newRow("a device that is not there")
        << "/nonexistent/q7265-tty" << "failed: " << "Port error - /nonexistent/q7265-tty: " << true;
    QTest::newRow("a name no port can have: the port in use stays")
        << "socket://127.0.0.1" << "not a port name: " << "010900030140004AB5" << false;
    QTest::newRow("a network port nobody listens on")
        << "closed-tcp" << "failed: " << "Port error - socket://127.0.0.1:" << true;
}

void TestFrmMain::portChoice()
{
    QFETCH(QString, typed);
    QFETCH(QString, state);
    QFETCH(QString, response);
    QFETCH(bool, inUse);

    SimulatedReader first;
    SimulatedReader other;
    QVERIFY(first.listen());
    QVERIFY(other.listen());
    if (typed == QLatin1String("other")) {
        typed = other.portName();
    } else if (typed == QLatin1String("closed-tcp")) {
        // A port that was free a moment ago: nothing listens there.
        QTcpServer server;
        // The system picks a number that is free. The server stops listening when it goes out of
        // scope at the end of this branch, so connecting to that number later is refused.
        QVERIFY(server.listen(QHostAddress::LocalHost));
        typed = QStringLiteral("socket://127.0.0.1:%1").arg(server.serverPort());
    }
    MainWindow w(first.portName());
    QVERIFY(w.complete());
    QVERIFY(w.form.openPort());
    QVERIFY(w.show());
    QCOMPARE(w.portState->text(), QStringLiteral("open"));
    QCOMPARE(w.portField->currentText(), first.portName());

    w.typePort(typed);

    // The tooltip is compared because the row itself can be too narrow for a long reason. Opening
    // a network port may also take a while, hence the polling.
    QTRY_VERIFY2(w.portState->toolTip().startsWith(state), qPrintable(w.portState->toolTip()));
    QCOMPARE(w.exchange->portName(), inUse ? typed : first.portName());
    QVERIFY(w.sendAndFinish());
    if (response.isEmpty()) {
        QCOMPARE(w.response->toPlainText(), QStringLiteral("010900030140004AB5"));
        QCOMPARE(other.bytesReceived(), qint64(8));
        // The reader used before must not have heard anything: changing the port may not send the
        // request to both.
        QCOMPARE(first.bytesReceived(), qint64(0));
    } else {
        QVERIFY2(w.response->toPlainText().startsWith(response), qPrintable(w.response->toPlainText()));
    }
    // A record names the port its exchange really used, which for a malformed entry differs from
    // what was typed.
    QCOMPARE(w.form.sessionLog().records().constLast().port, w.exchange->portName());

    // And back to the first reader, as from the list.
    w.typePort(first.portName());
    QTRY_COMPARE(w.portState->text(), QStringLiteral("open"));
    QVERIFY(w.sendAndFinish());
    QCOMPARE(w.response->toPlainText(), QStringLiteral("010900030140004AB5"));
}

// The advice at the end of a long reason (join a group, remove a lock)
// is what the operator needs; a second line holds it.
void TestFrmMain::longPortReasonInSight()
{
    // A bare name is looked for under /dev, and the reason names the path tried.
    const QString name = QStringLiteral("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0-q7265-missing");
    MainWindow w(name);
    QVERIFY(w.complete());
    QVERIFY(!w.form.openPort());
    QVERIFY(w.show());
    const QString line = QStringLiteral("the port failed: ") + w.form.portError();
    QCOMPARE(w.explanation->text(), line);
    // Makes sure the reason is too long for a single line; otherwise the wrapping checked below
    // would not be put to the test.
    QVERIFY(w.explanation->fontMetrics().horizontalAdvance(line) > w.explanation->width());
    // The height the text needs when wrapped to the label's width. The 1000 only gives the layout
    // room to grow downwards; it does not limit the result.
    const int needed = w.explanation->fontMetrics()
                           .boundingRect(QRect(0, 0, w.explanation->width(), 1000), Qt::TextWordWrap, line)
                           .height();
    QVERIFY(w.explanation->wordWrap());
    QVERIFY2(needed <= w.explanation->height(), qPrintable(QStringLiteral("%1 of %2").arg(needed).arg(w.explanation->height())));
    const QRect place(w.explanation->mapTo(&w.form, QPoint(0, 0)), w.explanation->size());
    const QRect send(w.send->mapTo(&w.form, QPoint(0, 0)), w.send->size());
    QVERIFY(!place.intersects(send));
}

void TestFrmMain::portList()
{
    SimulatedReader reader;
    QVERIFY(reader.listen());
    MainWindow w(QStringLiteral("/nonexistent/q7265-tty"));
    QVERIFY(w.complete());
    QVERIFY(!w.form.openPort());
    QVERIFY(w.show());
    QVERIFY(w.portState->toolTip().startsWith(QStringLiteral("failed: ")));
    // The whole reason in sight, not only in the tooltip.
    QVERIFY(!w.form.portError().isEmpty());
    QCOMPARE(w.explanation->text(), QStringLiteral("the port failed: ") + w.form.portError());

    // The list is read each time it opens: an adapter plugged in meanwhile
    // is there the next time.
    QList<PortEntry> ports{{"/dev/ttyS4", "", "", "", ""}};
    int reads = 0;
    // The source stands in for the search of this machine, so the rows are the same everywhere. It
    // captures by reference: the test changes ports later, and reads counts how often the list
    // asked.
    w.portField->setPortSource([&] {
        ++reads;
        return ports;
    });
    w.portField->showPopup();
    QCOMPARE(reads, 1);
    QCOMPARE(w.portField->count(), 1);
    w.portField->hidePopup();
    ports.append({reader.portName(), "FT232R USB UART", "0403:6001", "A10KX3Q2", "FTDI"});
    w.portField->showPopup();
    QCOMPARE(reads, 2);
    QCOMPARE(w.portField->count(), 2);
    const QAbstractItemModel *model = w.portField->model();
    // An entry has five texts and the list shows four of them. The last, "FTDI" here, must not
    // turn up as a column.
    QCOMPARE(model->columnCount(), 4);
    const QStringList shown{model->index(1, 0).data().toString(), model->index(1, 1).data().toString(),
                            model->index(1, 2).data().toString(), model->index(1, 3).data().toString()};
    QCOMPARE(shown, (QStringList{reader.portName(), "FT232R USB UART", "0403:6001", "A10KX3Q2"}));
    // Opening the list changes nothing by itself.
    QCOMPARE(w.portField->currentText(), QStringLiteral("/nonexistent/q7265-tty"));

    // Picking the reader from the list: the field takes its device name.
    QAbstractItemView *view = w.portField->view();
    view->setCurrentIndex(model->index(1, 0));
    QTest::keyClick(view, Qt::Key_Return);
    QTRY_COMPARE(w.portState->text(), QStringLiteral("open"));
    QCOMPARE(w.portField->currentText(), reader.portName());
    QVERIFY(w.sendAndFinish());
    QCOMPARE(w.response->toPlainText(), QStringLiteral("010900030140004AB5"));

    // With no serial port at all, the list says how to name one, under the
    // port used before.
    ports.clear();
    w.portField->showPopup();
    // Row 0 is the reader, remembered because it opened. Row 1 is the advice, which is disabled so
    // that it cannot be picked as if it were a port.
    QCOMPARE(w.portField->count(), 2);
    QCOMPARE(model->index(0, 0).data().toString(), reader.portName());
    QVERIFY(!(model->flags(model->index(1, 0)) & Qt::ItemIsEnabled));
    w.portField->hidePopup();
    QCOMPARE(w.portField->currentText(), reader.portName());
}

void TestFrmMain::recentPorts()
{
    // Twelve network ports that open, one after the other; the list then
    // starts with the last ten, newest first, above the port found here.
    QList<std::shared_ptr<QTcpServer>> servers;
    QStringList names;
    // The servers all stay alive in the list, held by shared pointers because a QTcpServer cannot
    // be copied. Each name is prepended, so names runs from the newest to the oldest.
    for (int i = 0; i < 12; ++i) {
        servers.append(std::make_shared<QTcpServer>());
        QVERIFY(servers.last()->listen(QHostAddress::LocalHost));
        names.prepend(QStringLiteral("socket://127.0.0.1:%1").arg(servers.last()->serverPort()));
    }
    {
        MainWindow w(QStringLiteral("/nonexistent/q7265-tty"));
        QVERIFY(w.complete());
        QVERIFY(w.show());
        // Walks backwards, from the oldest name to the newest. The last port opened is
        // names.at(0), and the list must begin with it.
        for (qsizetype i = names.size() - 1; i >= 0; --i) {
            w.typePort(names.at(i));
            QTRY_COMPARE(w.portState->text(), QStringLiteral("open"));
        }
        // The one in use again, from the list: it stays at the front once.
        w.typePort(names.at(0));
    }
    // A second window can know the ports only from what the first one stored. Of the twelve, the
    // two opened first have been pushed out.
    MainWindow w(QStringLiteral("/nonexistent/q7265-tty"));
    QVERIFY(w.complete());
    QVERIFY(w.show());
    w.portField->setPortSource([] { return QList<PortEntry>{{"/dev/ttyS4", "", "", "", ""}}; });
    w.portField->showPopup();
    QStringList listed;
    for (int row = 0; row < w.portField->count(); ++row)
        listed.append(w.portField->itemText(row));
    w.portField->hidePopup();
    QCOMPARE(listed, names.first(10) + QStringList{"/dev/ttyS4"});
    // A port that did not open is not among them.
    QVERIFY(!listed.contains(QStringLiteral("/nonexistent/q7265-tty")));
}

void TestFrmMain::portThatComesBack()
{
    const QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SimBehaviour hangsUp;
    // The reader hangs up after its first request. The path given to listen() stays the same
    // afterwards, which is what lets the window find the reader again by name.
    hangsUp.hangupOn = 1;
    SimulatedReader reader(hangsUp);
    QVERIFY(reader.listen(dir.filePath(QStringLiteral("reader"))));
    QSignalSpy cameBack(&reader, &SimulatedReader::terminalChanged);
    MainWindow w(reader.portName());
    QVERIFY(w.complete());
    QVERIFY(w.form.openPort());
    QVERIFY(w.show());

    QVERIFY(w.sendAndFinish());
    QCOMPARE(w.response->toPlainText(), QStringLiteral("010900030140004AB5"));
    // The reader hangs up after its answer: the row says so in the port's
    // words, with no exchange running.
    QTRY_VERIFY2(w.portState->toolTip().startsWith(QStringLiteral("failed: ")), qPrintable(w.portState->toolTip()));
    // The reader must be serving again before the next Send, or that would fail for the wrong
    // reason.
    QTRY_COMPARE(cameBack.count(), 1);

    // It serves again under the same name; the next Send opens it again.
    reader.setBehaviour({});
    QVERIFY(w.sendAndFinish());
    QCOMPARE(w.response->toPlainText(), QStringLiteral("010900030140004AB5"));
    QCOMPARE(w.portState->text(), QStringLiteral("open"));
}

void TestFrmMain::deviceBackIsOpenedAtOnce()
{
    // A reader under a path of its own, pulled with the window open.
    const QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("reader"));
    // On the heap, so that the reader can be destroyed in the middle of the test and a new one
    // made under the same path.
    auto reader = std::make_unique<SimulatedReader>();
    QVERIFY(reader->listen(path));
    MainWindow w(path);
    QVERIFY(w.complete());
    QVERIFY(w.form.openPort());
    QVERIFY(w.show());
    QTRY_COMPARE(w.portState->text(), QStringLiteral("open"));
    // Gone with its path, as a device is: the terminal's number may be
    // another's before long.
    reader.reset();
    QFile::remove(path);

    // The row itself counts down to the next try, the reason after it; the
    // whole reason is under the response.
    QTRY_VERIFY2(w.portState->text().startsWith(QStringLiteral("failed, retry in ")), qPrintable(w.portState->text()));
    QVERIFY(w.explanation->text().startsWith(QStringLiteral("the port failed: ")));
    // Tried again and failed twice: the next try is four seconds off.
    QTRY_VERIFY_WITH_TIMEOUT(w.portState->text().startsWith(QStringLiteral("failed, retry in 4 s")), 6000);

    // Back under its path: opened then, not at the next step of the
    // back-off; and the line under the response no longer says it failed.
    reader = std::make_unique<SimulatedReader>();
    QVERIFY(reader->listen(path));
    // Three seconds is less than the four the row has just announced. With a longer limit, a port
    // opened only at the next scheduled try would pass as well.
    QTRY_COMPARE_WITH_TIMEOUT(w.portState->text(), QStringLiteral("open"), 3000);
    QCOMPARE(w.explanation->text(), QStringLiteral("the port is open again"));
    QVERIFY(w.sendAndFinish());
    QCOMPARE(w.response->toPlainText(), QStringLiteral("010900030140004AB5"));
}

void TestFrmMain::readingSaysMore_data()
{
    QTest::addColumn<SimBehaviour>("behaviour");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("received");  // the response's tooltip after "Received:"
    QTest::addColumn<QString>("noteHas");

    SimBehaviour badLrc;
    badLrc.corruptLrc = true;
    QTest::newRow("a bad checksum: the bytes that came, at hand") << badLrc << "0800030140"
                                                                  << "01 09 00 03 01 40 00 4A EF" << "LRC 4AB5 expected, 4AEF received";
    QString data;
    // Writes the numbers 0 to 19 as two-digit hex, 00 to 13. The request's first byte, 1C, is the
    // frame's length of 28: the start byte, five bytes, these twenty and two of LRC. In the reply,
    // seven bytes come before the data, so its first line of sixteen ends with data byte 08.
    for (int i = 0; i < 20; ++i)
        data += QStringLiteral("%1").arg(i, 2, 16, QLatin1Char('0')).toUpper();
    QTest::newRow("a long reply: in lines of sixteen")
        << SimBehaviour{} << "1C00030140" + data
        << "01 1D 00 03 01 40 00 00 01 02 03 04 05 06 07 08\n09 0A 0B 0C 0D 0E 0F 10 11 12 13 " << "20 data bytes";
    // This reader also sends two bytes that belong to no reply. They are reported by the exchange
    // that finds them waiting, which is the second one.
    SimBehaviour talks;
    talks.stray = QByteArray::fromHex("AABB");
    QTest::newRow("bytes on the line before the frame: dropped, and said") << talks << "0800030140" << "01 09 00 03 01 40 00 4A B5"
                                                                          << "; 2 stray bytes dropped before the frame";
}

void TestFrmMain::readingSaysMore()
{
    QFETCH(SimBehaviour, behaviour);
    QFETCH(QString, request);
    QFETCH(QString, received);
    QFETCH(QString, noteHas);

    SimulatedReader reader(behaviour);
    QVERIFY(reader.listen());
    MainWindow w(reader.portName());
    QVERIFY(w.complete());
    QVERIFY(w.form.openPort());
    QVERIFY(w.show());
    w.request->setText(request);
    QVERIFY(w.sendAndFinish());
    // Only the row with stray bytes needs a second Send. The short pause lets them arrive first,
    // so that they are on the line before the next frame goes out.
    if (!behaviour.stray.isEmpty()) {
        // What came after the first reply is dropped before the next frame.
        QTest::qWait(100);
        QVERIFY(w.sendAndFinish());
    }
    // Only the beginning is compared, so the long row need not spell out its last bytes.
    QVERIFY2(w.response->toolTip().startsWith(QStringLiteral("Received:\n") + received), qPrintable(w.response->toolTip()));
    QVERIFY2(w.explanation->text().contains(noteHas), qPrintable(w.explanation->text()));
}

void TestFrmMain::tlsFiles_data()
{
    QTest::addColumn<QString>("ca");
    QTest::addColumn<bool>("used");
    QTest::addColumn<QString>("status");

    QTest::newRow("none named: the system's CAs") << "" << true << "In use: the system's CAs, no client certificate.";
    QTest::newRow("a CA that is not there: refused, the set in force stays") << "/nonexistent/q7265-ca.pem" << false
                                                                             << "Not used: ";
}

void TestFrmMain::tlsFiles()
{
    QFETCH(QString, ca);
    QFETCH(bool, used);
    QFETCH(QString, status);

    // What the error text of a TLS port points at can be set from the
    // window (its key is among the window's keys).
    QSettings().setValue(QStringLiteral("tls/ca"), QStringLiteral("kept-before.pem"));
    MainWindow w;
    QVERIFY(w.complete());
    QVERIFY(w.show());
    QWidget *tls = w.form.showTls();
    QVERIFY(tls);
    auto *caField = tls->findChild<QLineEdit *>(QStringLiteral("txtCa"));
    auto *apply = tls->findChild<QPushButton *>(QStringLiteral("cmdApplyTls"));
    auto *state = tls->findChild<QLabel *>(QStringLiteral("lblTlsStatus"));
    QVERIFY(caField && apply && state);
    // The field starts with the stored name, put there before the window was built.
    QCOMPARE(caField->text(), QStringLiteral("kept-before.pem"));
    // Each field is reached by its label's letter.
    for (QLabel *caption : tls->findChildren<QLabel *>()) {
        // The ampersand gives a label an Alt key, but a label cannot take the focus itself.
        // Without a buddy the key would lead nowhere.
        if (caption->text().contains(u'&'))
            QVERIFY2(caption->buddy(), qPrintable(caption->text()));
    }
    caField->setText(ca);
    QTest::mouseClick(apply, Qt::LeftButton);
    QVERIFY2(state->text().startsWith(status), qPrintable(state->text()));
    // A set of files is stored only if it could be used. The empty name replaces the old one; the
    // missing file leaves "kept-before.pem" in the settings.
    QCOMPARE(QSettings().value(QStringLiteral("tls/ca")).toString(), used ? ca : QStringLiteral("kept-before.pem"));
    tls->close();
}

// An RFC 2217 server that keeps its own baud rate: the port opens, and the
// row says what the server kept beside "open".
void TestFrmMain::portRowSaysWhatTheServerKept()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    connect(&server, &QTcpServer::newConnection, &server, [&server] {
        QTcpSocket *socket = server.nextPendingConnection();
        socket->write(QByteArray::fromHex("fffd2c"));
        // TCP may deliver the client's bytes in pieces, so they are collected until the sequence
        // looked for is complete. The lambda shares ownership of the buffer, which therefore lives
        // as long as the connection to the signal.
        auto heard = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket, [socket, heard] {
            *heard += socket->readAll();
            // The 000004b0 in the answer is 1200, the rate the tooltip must name. fromHex() skips
            // the spaces between the groups.
            if (heard->contains(QByteArray::fromHex("fffa2c05")))
                socket->write(QByteArray::fromHex("fffa2c65000004b0fff0 fffa2c6608fff0 fffa2c6701fff0 fffa2c6801fff0"
                                                  "fffa2c6901fff0"));
        });
    });
    MainWindow w(QStringLiteral("rfc2217://127.0.0.1:%1").arg(server.serverPort()));
    QVERIFY(w.complete());
    QVERIFY(w.show());
    w.exchange->openLink();
    // The server runs on the test's own thread, so it can answer only while this check lets the
    // event loop turn.
    QTRY_COMPARE(w.portState->toolTip(), QStringLiteral("open - the server kept 1200 baud, not 9600"));
}

void TestFrmMain::portChangedDuringExchange()
{
    SimulatedReader silent(silentReader());
    SimulatedReader other;
    QVERIFY(silent.listen());
    QVERIFY(other.listen());
    MainWindow w(silent.portName(), quickWaits);
    QVERIFY(w.complete());
    QVERIFY(w.form.openPort());
    QVERIFY(w.show());

    QTest::mouseClick(w.send, Qt::LeftButton);
    QTRY_COMPARE(silent.bytesReceived(), qint64(8));
    w.typePort(other.portName());
    // The row may be too narrow for it; its tooltip has it whole.
    QCOMPARE(w.portState->toolTip(), other.portName() + QStringLiteral(" after this exchange"));
    // The name in the field has changed, but the port in use has not: a switch now would cut off
    // the exchange that is waiting on it.
    QCOMPARE(w.exchange->portName(), silent.portName());

    // The running exchange takes its whole wait, on the port it began on.
    QTRY_VERIFY(w.send->isEnabled());
    QCOMPARE(w.response->toPlainText(), QStringLiteral("Timeout - No response"));
    QCOMPARE(w.form.sessionLog().records().constLast().port, silent.portName());
    // 300 ms is the header wait in quickWaits. A shorter time would mean that the new port had
    // ended the exchange early.
    QVERIFY(w.form.sessionLog().records().constLast().milliseconds >= 300);
    QTRY_COMPARE(w.portState->text(), QStringLiteral("open"));
    QCOMPARE(w.portField->currentText(), other.portName());

    QVERIFY(w.sendAndFinish());
    QCOMPARE(w.response->toPlainText(), QStringLiteral("010900030140004AB5"));
    // Eight bytes are one frame, the one just sent. The request that was waiting when the port
    // changed was not repeated on the new one.
    QCOMPARE(other.bytesReceived(), qint64(8));
}

void TestFrmMain::portRemembered()
{
    // Relies on init() having cleared the settings, so that no earlier test's port is remembered.
    QCOMPARE(BenchSession::rememberedPort(), ReaderPort::defaultName());
    SimulatedReader reader;
    QVERIFY(reader.listen());
    {
        MainWindow w(QStringLiteral("/nonexistent/q7265-tty"));
        QVERIFY(w.complete());
        QVERIFY(!w.form.openPort());
        // A port that would not open is not remembered.
        QCOMPARE(BenchSession::rememberedPort(), ReaderPort::defaultName());
        QVERIFY(w.show());
        w.typePort(reader.portName());
        QTRY_COMPARE(w.portState->text(), QStringLiteral("open"));
    }
    // Read after the window is gone: the name is in the settings and does not depend on a window
    // being open.
    QCOMPARE(BenchSession::rememberedPort(), reader.portName());
}

void TestFrmMain::portKey()
{
    MainWindow w;
    QVERIFY(w.complete());
    QVERIFY(w.show());
    QCOMPARE(QApplication::focusWidget(), w.request);

    QTest::keyClick(&w.form, Qt::Key_P, Qt::AltModifier);
    QVERIFY(w.portField->hasFocus());
    // From the port row, Tab goes on into the window's own cycle.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // Which of the three comes next is left open. What matters is that Tab leaves the port row for
    // the controls that tabOrder() goes round.
    QVERIFY(QApplication::focusWidget() == w.request || QApplication::focusWidget() == w.response
            || QApplication::focusWidget() == w.send);
}

void TestFrmMain::recallAcrossRestart()
{
    SimulatedReader reader;
    QVERIFY(reader.listen());
    {
        MainWindow first(reader.portName());
        QVERIFY(first.complete());
        QVERIFY(first.form.openPort());
        QVERIFY(first.show());
        // Four requests, three of them different. Sending 0800030140 again moves it up, so the
        // history from the newest on is 0A00030140AABB, 0800030140, 0800040140.
        for (const char *request : {"0800030140", "0800040140", "0800030140", "0A00030140AABB"}) {
            first.request->setText(QLatin1String(request));
            QVERIFY(first.sendAndFinish());
        }
    }

    // The next run: the requests come back newest first, the one sent twice
    // once, and Down ends at the text the field held.
    MainWindow w(reader.portName());
    QVERIFY(w.complete());
    QVERIFY(w.form.openPort());
    QVERIFY(w.show());
    w.request->setText(QStringLiteral("0800"));
    // Each step is a key and the text it must bring. The fourth Up finds nothing older and stays
    // where it is, as does the last Down, which is already back at the typed 0800. The final Up
    // shows that the walk can start over after that.
    const QList<std::pair<Qt::Key, QString>> walk{
        {Qt::Key_Up, "0A00030140AABB"}, {Qt::Key_Up, "0800030140"}, {Qt::Key_Up, "0800040140"},
        {Qt::Key_Up, "0800040140"},     {Qt::Key_Down, "0800030140"}, {Qt::Key_Down, "0A00030140AABB"},
        {Qt::Key_Down, "0800"},         {Qt::Key_Down, "0800"},       {Qt::Key_Up, "0A00030140AABB"},
    };
    for (const auto &[key, text] : walk) {
        QTest::keyClick(w.request, key);
        QCOMPARE(w.request->text(), text);
        QCOMPARE(w.request->cursorPosition(), text.size());
    }

    // Recalled text is a request like any other: typed keys pass the filter
    // as ever, and what the field holds is sent.
    QTest::keyClicks(w.request, QStringLiteral("cgc"));
    // The g is dropped and the two c become CC. The two Backspaces below take them off again,
    // which leaves the recalled request to be sent.
    QCOMPARE(w.request->text(), QStringLiteral("0A00030140AABBCC"));
    QTest::keyClick(w.request, Qt::Key_Backspace);
    QTest::keyClick(w.request, Qt::Key_Backspace);
    QVERIFY(w.sendAndFinish());
    // 01, 0A, 00, 03, 01, 40, AA and BB XORed give 58, and its complement is A7.
    QCOMPARE(w.form.sessionLog().records().constLast().frame, QByteArray::fromHex("010A00030140AABB58A7"));
    QCOMPARE(w.response->toPlainText(), QStringLiteral("010B0003014000AABB59A6"));
}

void TestFrmMain::historyKeptAfterTheExchange()
{
    // A file that does not exist reads as an empty string, which is what the first comparison
    // expects.
    const auto kept = [] {
        QFile file(configFile(QStringLiteral("history.txt")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    WaitingWindow waiting;
    waiting.window.request->setText(QStringLiteral("0800040140"));
    QVERIFY(waiting.sendAndWait());
    // The frame went first; the disk waits for the exchange's end.
    QCOMPARE(kept(), QString());
    QTest::keyClick(&waiting.window.form, Qt::Key_Escape);
    // Compared without polling: by the time Escape has been handled, the cancelled exchange is
    // over and its request is in the file, on a line of its own.
    QCOMPARE(kept(), QStringLiteral("0800040140\n"));
}

void TestFrmMain::historyFromAnEarlierVersion()
{
    // Kept among the settings before it had a file of its own: taken from
    // there once, and written to the file after the next exchange.
    QSettings().setValue(QStringLiteral("requests/history"), QStringList{"0800040140", "0A0B"});
    SimulatedReader reader;
    QVERIFY(reader.listen());
    MainWindow w(reader.portName());
    QVERIFY(w.complete());
    QVERIFY(w.form.openPort());
    QVERIFY(w.show());
    QTest::keyClick(w.request, Qt::Key_Up);
    QCOMPARE(w.request->text(), QStringLiteral("0800040140"));
    QVERIFY(w.sendAndFinish());
    QFile file(configFile(QStringLiteral("history.txt")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The request sent was already the newest, so it is not entered twice, and the older one from
    // the settings is carried over behind it.
    QCOMPARE(file.readAll(), QByteArray("0800040140\n0A0B\n"));
}

void TestFrmMain::historyThatCannotBeKept()
{
    // A folder where the file should be: not even root can write it.
    QVERIFY(QDir().mkpath(configFile(QStringLiteral("history.txt"))));
    // init() removes files, not folders, so this one would stay and trouble the tests that follow.
    // The guard also runs when a failed check leaves the function early.
    const auto cleanup = qScopeGuard([] { QDir(configFile(QStringLiteral("history.txt"))).removeRecursively(); });
    SimulatedReader reader;
    QVERIFY(reader.listen());
    MainWindow w(reader.portName());
    QVERIFY(w.complete());
    QVERIFY(w.form.openPort());
    QVERIFY(w.show());
    auto *notice = w.form.findChild<QLabel *>(QStringLiteral("lblNotice"));
    QVERIFY(notice);
    QCOMPARE(notice->text(), QString());

    QVERIFY(w.sendAndFinish());
    QCOMPARE(w.response->toPlainText(), QStringLiteral("010900030140004AB5"));
    // The tooltip has the whole message. The label may show it shortened, so it is only required
    // not to be empty.
    QVERIFY2(notice->toolTip().startsWith(QStringLiteral("Request history not kept: ")), qPrintable(notice->toolTip()));
    QVERIFY(!notice->text().isEmpty());
    // Said once: a notice shown since is not written over at every Send.
    w.form.showNotice(QStringLiteral("something else"));
    QVERIFY(w.sendAndFinish());
    QCOMPARE(notice->toolTip(), QStringLiteral("something else"));
    // The history still works for this run.
    QTest::keyClick(w.request, Qt::Key_Up);
    QCOMPARE(w.request->text(), QStringLiteral("0800030140"));
}

void TestFrmMain::sessionLog()
{
    SimulatedReader reader;
    QVERIFY(reader.listen());
    MainWindow w(reader.portName(), quickWaits);
    QVERIFY(w.complete());
    QVERIFY(w.form.openPort());
    QVERIFY(w.show());
    // Taken before the first Send, as the lower limit for the first record's start.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();

    QVERIFY(w.sendAndFinish());
    w.request->setText(QStringLiteral("080003014"));
    QVERIFY(w.sendAndFinish());
    reader.setBehaviour(silentReader());
    w.request->setText(QStringLiteral("0800030140"));
    QVERIFY(w.sendAndFinish());

    const QList<ExchangeRecord> &records = w.form.sessionLog().records();
    // Has to be checked before the loop, which uses the same index for the table of three expected
    // rows.
    QCOMPARE(records.size(), 3);
    const struct {
        QString request;
        // No value means that no frame was made, as for the refused request, which is not the same
        // as a frame of no bytes.
        std::optional<QByteArray> frame;
        QByteArray received;
        ExchangeOutcome::Kind kind;
        QString outcome;
    } expected[]{
        {"0800030140", QByteArray::fromHex("0108000301404BB4"), QByteArray::fromHex("010900030140004AB5"),
         ExchangeOutcome::Kind::Reply, "010900030140004AB5"},
        {"080003014", std::nullopt, {}, ExchangeOutcome::Kind::Refused, "Invalid request - odd number of digits"},
        {"0800030140", QByteArray::fromHex("0108000301404BB4"), {}, ExchangeOutcome::Kind::Timeout, "Timeout - No response"},
    };
    qint64 previousStart = before;
    for (qsizetype i = 0; i < records.size(); ++i) {
        const ExchangeRecord &record = records.at(i);
        QCOMPARE(record.port, reader.portName());
        QCOMPARE(record.request, expected[i].request);
        QCOMPARE(record.frame, expected[i].frame);
        QCOMPARE(record.received, expected[i].received);
        QCOMPARE(record.outcome.kind, expected[i].kind);
        QCOMPARE(record.outcome.text, expected[i].outcome);
        // Equal times are allowed, because two exchanges can begin within the same millisecond.
        QVERIFY(record.startedMs >= previousStart);
        previousStart = record.startedMs;
    }
    // The timeout took the header wait; the refusal next to nothing.
    QVERIFY(records.at(2).milliseconds >= 300);
    QVERIFY(records.at(1).milliseconds < 300);

    // The log window shows the same, one block an exchange.
    QTest::keyClick(&w.form, Qt::Key_L, Qt::ControlModifier);
    QCOMPARE(visibleLogWindows().size(), 1);
    auto *text = visibleLogWindows().constFirst()->findChild<QPlainTextEdit *>(QStringLiteral("txtLog"));
    QVERIFY(text);
    QCOMPARE(text->toPlainText(), w.form.sessionLog().text());
    // The line with the time taken occurs once in each block, so counting it counts the exchanges
    // shown.
    QCOMPARE(text->toPlainText().count(QStringLiteral("  took ")), 3);
    QVERIFY(text->toPlainText().contains(QStringLiteral("  reading   nothing was sent to the reader\n")));
}

void TestFrmMain::logWindowOpensOnce_data()
{
    QTest::addColumn<bool>("byKey");

    QTest::newRow("Log button") << false;
    QTest::newRow("Ctrl+L") << true;
}

void TestFrmMain::logWindowOpensOnce()
{
    QFETCH(bool, byKey);

    auto *w = new MainWindow;
    QVERIFY(w->complete());
    QVERIFY(w->show());
    const auto open = [&] {
        if (byKey)
            QTest::keyClick(&w->form, Qt::Key_L, Qt::ControlModifier);
        else
            QTest::mouseClick(w->log, Qt::LeftButton);
    };

    open();
    // The log window may have become the active one. The main window has to be in front again
    // before the key or click is repeated.
    w->form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w->form));
    open();
    const QList<QWidget *> shown = visibleLogWindows();
    QCOMPARE(shown.size(), 1);
    QVERIFY(!shown.first()->parentWidget());
    QVERIFY(w->form.isEnabled());
    // Opening it leaves the focus where it was for the keyboard.
    QCOMPARE(w->log->focusPolicy(), Qt::NoFocus);

    // The log window shows the main window's log, so it goes with it.
    const QPointer<QWidget> logWindow = shown.first();
    // Closing the form has to be enough to take the log window along. The main window object still
    // exists at this point and is deleted only after the check.
    w->form.close();
    QTRY_VERIFY(logWindow.isNull());
    delete w;
}

// Supplies main() with a QApplication, which widgets need. The .moc file is included below because
// the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestFrmMain)
#include "tst_frmmain.moc"
