/*
 * Feeds a request field text by each outside route (paste shortcut, context menu, middle click,
 * drop, a direct call) and by an input method, then compares what the field holds and, in some
 * tests, where the caret stands. Text from outside is judged as a whole: it is either reduced to
 * bare upper-case digits and inserted, or refused with the field left as it was. Input method text
 * is held to a stricter rule, with no separators taken out for it. The clipboard and the tooltip
 * belong to the application, not to a field, so the tests set or clear them before use.
 */
#include "requestfield.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QToolTip>

namespace {

// The ways a paste reaches the field.
void pasteByKey(RequestField &field)
{
    // The standard key stands for the platform's own paste shortcut, so no key combination is
    // written in here.
    QTest::keySequence(&field, QKeySequence::Paste);
}

void pasteByMenu(RequestField &field)
{
    // The event goes straight to the field, and the menu has to be still open when sendEvent()
    // returns: a menu run in its own event loop would block here, and the lookup below would come
    // too late.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), field.mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(&field, &event);
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    QVERIFY(menu);
    // Found by the object name Qt gives the action, which stays the same when the menu's wording
    // is translated.
    auto *paste = menu->findChild<QAction *>(QStringLiteral("edit-paste"));
    QVERIFY(paste);
    paste->trigger();
    // Triggering from code does not take the popup down, so it is closed by hand. Left open, it
    // could be the popup that the next row finds.
    menu->close();
}

}

class RequestFieldTest : public QObject
{
    Q_OBJECT

private slots:
    // Pasted text is judged as it was pasted, whatever it replaces: over a
    // selection, over part of the text, at the end.
    void paste_data()
    {
        QTest::addColumn<bool>("byMenu");
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("selectFrom");
        QTest::addColumn<int>("selectLength");  // 0: the caret at selectFrom
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("caretAfter");
        // The nine cases run once by each route, so there are eighteen rows, told apart by the
        // "key" or "menu" in front of their names.
        for (const bool byMenu : {false, true}) {
            const auto row = [byMenu](const char *name, const QString &before, int from, int length, const QString &pasted,
                                      const QString &after, int caret) {
                QTest::addRow("%s, %s", byMenu ? "menu" : "key", name)
                    << byMenu << before << from << length << pasted << after << caret;
            };
            // The prefix and separators go and five pairs stay, so ten digits replace ten and the
            // caret ends at 10.
            row("0x pairs over the whole text that starts with the same digit", "0800030140", 0, 10,
                "0x08 0x00 0x03 0x01 0x40", "0800030140", 10);
            row("spaced pairs over the same text", "0800030140", 0, 10, "08 00 03 01 40", "0800030140", 10);
            // "0x0a, 0x00" comes in as 0A00 in place of the first four digits; the 030140 behind
            // them stays, and the caret stands after the new digits, at 4.
            row("over the first bytes, lower case", "0800030140", 0, 4, "0x0a, 0x00", "0A00030140", 4);
            row("over part of the text", "0800030140", 4, 2, "0x04", "0800040140", 6);
            // Without its space "0 4" would be a whole pair, but the space splits the pair, so
            // nothing is replaced. The caret stays at the selection's end, 4 + 2 = 6.
            row("over part of the text, a separator inside the pair refused", "0800030140", 4, 2, "0 4", "0800030140", 6);
            // Blanks around the pair are no fault: 41 replaces the last 40.
            row("over a selection that ends the text", "0800030140", 8, 2, " 41 ", "0800030141", 10);
            row("at the end", "0800030140", 10, 0, "0x12, 0x34", "08000301401234", 14);
            // A lone CR counts as a line break, even though both sides of it are whole pairs.
            row("at the end, two lines refused", "0800", 4, 0, "03\r01", "0800", 4);
            // Three pairs put in at 2 leave the caret at 2 + 6 = 8, before the old 40.
            row("into the middle", "0840", 2, 0, " 00 03 01 ", "0800030140", 8);
        }
    }

    void paste()
    {
        QFETCH(bool, byMenu);
        QFETCH(QString, before);
        QFETCH(int, selectFrom);
        QFETCH(int, selectLength);
        QFETCH(QString, pasted);
        QFETCH(QString, after);
        QFETCH(int, caretAfter);
        RequestField field;
        field.show();
        QVERIFY(QTest::qWaitForWindowExposed(&field));
        field.setText(before);
        // setSelection() leaves the caret at the end of the selection, which is where a refused
        // paste is expected to find it.
        if (selectLength > 0)
            field.setSelection(selectFrom, selectLength);
        else
            field.setCursorPosition(selectFrom);
        QGuiApplication::clipboard()->setText(pasted);
        if (byMenu)
            pasteByMenu(field);
        else
            pasteByKey(field);
        QCOMPARE(field.text(), after);
        QCOMPARE(field.cursorPosition(), caretAfter);
    }

    // The middle click pastes the selection clipboard where it clicks.
    void middleClick_data()
    {
        QTest::addColumn<bool>("atEnd");
        QTest::addColumn<QString>("after");
        QTest::newRow("at the end") << true << "08000301400A";
        QTest::newRow("at the start") << false << "0A0800030140";
    }

    void middleClick()
    {
        QFETCH(bool, atEnd);
        QFETCH(QString, after);
        // Only some platforms, X11 among them, have a selection clipboard; elsewhere the rows are
        // skipped, not failed.
        if (!QGuiApplication::clipboard()->supportsSelection())
            QSKIP("this platform has no selection clipboard");
        RequestField field;
        field.resize(400, 30);
        field.show();
        QVERIFY(QTest::qWaitForWindowExposed(&field));
        field.setText(QStringLiteral("0800030140"));
        // With everything selected, a paste that replaced the selection would leave just 0A. The
        // expected text keeps all ten digits, so the click's place has to win.
        field.selectAll();
        QGuiApplication::clipboard()->setText(QStringLiteral("0x0a"), QClipboard::Selection);
        // The field is wide enough that a click near its right edge lands behind the last digit; x
        // = 1 lands before the first.
        const QPoint at(atEnd ? field.width() - 2 : 1, field.height() / 2);
        QTest::mouseClick(&field, Qt::MiddleButton, {}, at);
        QCOMPARE(field.text(), after);
    }

    // A drop goes where it is dropped, judged as dropped.
    void drop_data()
    {
        QTest::addColumn<QString>("dropped");
        QTest::addColumn<QString>("after");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("pairs with 0x after the text") << "0x03, 0x01" << "08000301" << true;
        QTest::newRow("a separator inside a pair") << "0 3" << "0800" << false;
        QTest::newRow("two lines") << "03\n01" << "0800" << false;
    }

    void drop()
    {
        QFETCH(QString, dropped);
        QFETCH(QString, after);
        QFETCH(bool, accepted);
        RequestField field;
        field.resize(400, 30);
        field.show();
        QVERIFY(QTest::qWaitForWindowExposed(&field));
        field.setText(QStringLiteral("0800"));
        // Selected so that a drop which replaced the selection, and did not go where it was
        // dropped, would show.
        field.selectAll();
        // The events hold only a pointer to the data, so it has to outlive both of them.
        QMimeData mime;
        mime.setText(dropped);
        const QPoint at(field.width() - 2, field.height() / 2);
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&field, &enter);
        QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&field, &drop);
        QCOMPARE(field.text(), after);
        QCOMPARE(drop.isAccepted(), accepted);
        // Dropped at the end, over nothing selected: the caret after it.
        if (accepted)
            QCOMPARE(field.cursorPosition(), after.size());
    }

    void refusalSaysWhyAtTheField_data()
    {
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("reason");
        // Positions count from 1 in the text as pasted, separators included: the G in "08 0G" is
        // the fifth character.
        QTest::newRow("a separator inside a pair") << "0 8" << "Not pasted: separator inside a byte pair at position 2.";
        QTest::newRow("a letter that is no digit") << "08 0G" << "Not pasted: bad character at position 5.";
        QTest::newRow("two lines by a CR") << "0800030140\r0800030140"
                                           << "Not pasted: the text has more than one line, and a request is one line.";
    }

    void refusalSaysWhyAtTheField()
    {
        QFETCH(QString, pasted);
        QFETCH(QString, reason);
        RequestField field;
        field.show();
        QVERIFY(QTest::qWaitForWindowExposed(&field));
        // A tooltip still up from the row before must not be taken for this row's reason.
        QToolTip::hideText();
        field.setText(QStringLiteral("0800"));
        QVERIFY(!field.insertFromOutside(pasted));
        // Retried while events run, since the tooltip may not be up as soon as the call returns.
        QTRY_COMPARE(QToolTip::text(), reason);
        QCOMPARE(field.text(), QStringLiteral("0800"));
    }

    // What comes in by another way (an input method's commit) is held to
    // what the key filter lets in.
    void otherInputHeldToTheKeyFilter_data()
    {
        QTest::addColumn<QString>("commit");
        QTest::addColumn<QString>("after");
        QTest::newRow("a digit") << "3" << "08003";
        QTest::newRow("a lower-case letter, upper-cased") << "a" << "0800A";
        // The commit is refused whole: not even its digits get in.
        QTest::newRow("separators refused") << "0x03 01" << "0800";
    }

    void otherInputHeldToTheKeyFilter()
    {
        QFETCH(QString, commit);
        QFETCH(QString, after);
        RequestField field;
        // setText() leaves the caret at the end, so the commit is appended. An odd number of
        // digits, as in 08003, is allowed while the text is being entered.
        field.setText(QStringLiteral("0800"));
        QInputMethodEvent event;
        event.setCommitString(commit);
        QApplication::sendEvent(&field, &event);
        QCOMPARE(field.text(), after);
    }
};

QTEST_MAIN(RequestFieldTest)
#include "tst_requestfield.moc"
