/*
 * Works the requests window by keys, clicks and field text, with the main window on a simulated
 * reader, and checks its lists, its status line, what is sent and what its file holds. Most tests
 * make a Bench, which opens both windows and finds the controls. The tests share one file, the one
 * at savedPath(), and the application's settings; init() empties both before each test and each
 * data row. A test that needs a set already saved has to write the file before Bench::open(),
 * since the window reads it on opening. Changes made later from outside are waited for with QTRY_
 * checks.
 */
#include "announcer.h"
#include "configfolder.h"
#include "frmmain.h"
#include "frmrequests.h"
#include "mainwindowfixture.h"
#include "simulatedreader.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A file that cannot be opened gives a null string, and QString compares null and empty as equal.
// A missing file thus looks like an empty one here, which is why newApplyRevert() asks
// QFile::exists() when it means that nothing was written.
QString readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Replaces the whole content, byte for byte, so a test can also write text that is not valid
// UTF-8. The file is closed on return, when the QFile goes out of scope. A failed check returns
// from this helper only: the test is marked as failed but runs on.
void writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(text), text.size());
}

// Where the window keeps its set when the settings name no other file, as newApplyRevert() checks.
// Call it only once initTestCase() has switched the test locations on.
QString savedPath()
{
    return configFile(QStringLiteral("saved-requests.txt"));
}

// The texts from the top row down, so that one comparison checks the entries, their order and
// their number together.
QStringList shownIn(const QListWidget *list)
{
    QStringList shown;
    for (int row = 0; row < list->count(); ++row)
        shown.append(list->item(row)->text());
    return shown;
}

// The main window on a reader, with the requests window opened from it
// by its key and its controls found by name.
struct Bench : WindowOnReader {
    // Has to succeed before any other member is used. The main window comes first because the key
    // is pressed in it, and findChild() gives null for a name it does not find, so the last line
    // turns a renamed control into a plain false here instead of a crash later in a test.
    bool open()
    {
        if (!WindowOnReader::open() || !(requests = window.openByKey<FrmRequests>(Qt::Key_H)))
            return false;
        recent = requests->findChild<QListWidget *>(QStringLiteral("lstRecent"));
        saved = requests->findChild<QListWidget *>(QStringLiteral("lstSaved"));
        name = requests->findChild<QLineEdit *>(QStringLiteral("txtName"));
        note = requests->findChild<QLineEdit *>(QStringLiteral("txtNote"));
        expected = requests->findChild<QLineEdit *>(QStringLiteral("txtExpected"));
        savedRequest = requests->findChild<QLineEdit *>(QStringLiteral("txtSavedRequest"));
        status = requests->findChild<QLabel *>(QStringLiteral("lblStatus"));
        return recent && saved && name && note && expected && savedRequest && status;
    }

    // New from the main window's request, the fields filled, then Apply.
    void keep(const QString &requestText, const QString &nameText, const QString &noteText = {}, const QString &expectedText = {})
    {
        // Has to come before New, which copies this text into the entry's request field; the name,
        // note and expected reply come after it, because New empties them. Whether Apply took the
        // entry is not checked here: callers look at the list or the status, and some count on a
        // refusal.
        window.request->setText(requestText);
        click("cmdNew");
        name->setText(nameText);
        note->setText(noteText);
        expected->setText(expectedText);
        click("cmdApply");
    }

    // The row must exist and be scrolled into view. visualItemRect() gives viewport coordinates,
    // hence the click on the viewport and not on the list. With twice set, the plain click still
    // goes first, so the row is already selected when the double-click arrives.
    void clickItem(QListWidget *list, int row, bool twice = false)
    {
        const QPoint at = list->visualItemRect(list->item(row)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        if (twice)
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    }

    // Takes the button's object name. As in writeFile(), a failure ends only this helper: a button
    // that is not found marks the test as failed, and the lines after the call still run.
    void click(const char *button)
    {
        if (auto *b = requests->findChild<QPushButton *>(QLatin1String(button)))
            QTest::mouseClick(b, Qt::LeftButton);
        else
            QFAIL(button);
    }

    // Null until open() has filled them. The controls are children of the requests window, so
    // nothing here deletes them.
    FrmRequests *requests = nullptr;
    QListWidget *recent = nullptr;
    QListWidget *saved = nullptr;
    QLineEdit *name = nullptr;
    QLineEdit *note = nullptr;
    QLineEdit *expected = nullptr;
    QLineEdit *savedRequest = nullptr;
    QLabel *status = nullptr;
};

}

// QTest runs the private slots in the order declared. A slot ending in _data fills the table for
// the slot of the same name, which then runs once for each row, with init() before each.
class TestFrmRequests : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void recentRequests();
    void newApplyRevert();
    void duplicateName();
    void recall_data();
    void recall();
    void expectedReply_data();
    void expectedReply();
    void everyLineKept();
    void openAndSaveAs();
    void runsAsAScript();
    void fileNotReadIsNotWrittenOver_data();
    void fileNotReadIsNotWrittenOver();
    void changedOnDisk();
    void changedOnDiskWhileEdited();
    void longPathFitsTheScreen();
};

void TestFrmRequests::initTestCase()
{
    // Needed before the first savedPath(): init() deletes the files it finds in that folder, and
    // test mode makes QStandardPaths answer with locations kept apart from the user's own.
    QStandardPaths::setTestModeEnabled(true);
}

// Runs before each data row too, so no row sees the file, the copies or the last used path that an
// earlier one left.
void TestFrmRequests::init()
{
    QSettings().clear();
    const QDir folder = QFileInfo(savedPath()).dir();
    // QDir::Files alone passes over FIFOs and devices. QDir::System adds them, so what the "fifo"
    // and "zero" rows of fileNotReadIsNotWrittenOver() put here is found as well. Removing a link
    // removes the link, not what it points to.
    for (const QString &name : folder.entryList(QDir::Files | QDir::System))
        QFile::remove(folder.filePath(name));
}

void TestFrmRequests::recentRequests()
{
    Bench bench;
    QVERIFY(bench.open());
    QCOMPARE(bench.recent->count(), 0);
    QVERIFY(bench.window.sendRequest(QStringLiteral("0800030140")));
    QVERIFY(bench.window.sendRequest(QStringLiteral("0800040140")));
    // The first request again: it moves to the top and makes no third row. Sent 0800030140,
    // 0800040140, 0800030140, the list reads 0800030140, 0800040140.
    QVERIFY(bench.window.sendRequest(QStringLiteral("0800030140")));
    // Kept up to date while the window is open, newest first, once each.
    QCOMPARE(shownIn(bench.recent), (QStringList{"0800030140", "0800040140"}));

    // A click selects and leaves what was typed; a double-click takes it.
    bench.window.request->setText(QStringLiteral("0A0B"));
    // Row 1 holds 0800040140, which is neither the text typed nor the newest request, so it can
    // reach the request box only from the row clicked.
    bench.clickItem(bench.recent, 1);
    QCOMPARE(bench.window.request->text(), QStringLiteral("0A0B"));
    bench.clickItem(bench.recent, 1, true);
    QCOMPARE(bench.window.request->text(), QStringLiteral("0800040140"));
}

void TestFrmRequests::newApplyRevert()
{
    Bench bench;
    QVERIFY(bench.open());
    // With the settings cleared, no last used file is known, and the window falls back on the
    // default path.
    const QString file = bench.requests->path();
    QCOMPARE(file, savedPath());

    // New starts from the main window's request, every other field empty;
    // leaving a field keeps nothing, Apply does.
    bench.window.request->setText(QStringLiteral("0800030140"));
    bench.click("cmdNew");
    QCOMPARE(bench.savedRequest->text(), QStringLiteral("0800030140"));
    QCOMPARE(bench.name->text(), QString());
    QTest::keyClicks(bench.name, QStringLiteral("Read"));
    // Moving the focus ends the edit in the name field, the moment at which a field that applied
    // itself would write. Neither the file nor the list may show anything yet.
    bench.note->setFocus();
    QVERIFY(!QFile::exists(file));
    QCOMPARE(bench.saved->count(), 0);
    bench.click("cmdApply");
    QCOMPARE(shownIn(bench.saved), QStringList{"Read  —  0800030140"});

    // The semicolon parts two expectations typed in one field. Each gets an expect line of its own
    // in the file, after the request it belongs to, while the note goes between the name and the
    // request.
    bench.keep(QStringLiteral("0800040140"), QStringLiteral("Wrong device"), QStringLiteral("the reader says 0E"),
               QStringLiteral("01 09 00 03 01 40 0E XX XX; status 0E"));
    QCOMPARE(shownIn(bench.saved), (QStringList{"Read  —  0800030140", "Wrong device  —  0800040140"}));
    QCOMPARE(readFile(file), QStringLiteral("# Q7265 saved requests: runs as q7265-send --script FILE\n\n"
                                            "# name: Read\n0800030140\n\n"
                                            "# name: Wrong device\nnote the reader says 0E\n0800040140\n"
                                            "expect 01 09 00 03 01 40 0E XX XX\nexpect status 0E\n"));
    // The file as it stands with both entries applied. Later steps compare with it to show that an
    // edit not applied, or reverted, has left the file alone.
    const QString written = readFile(file);

    // Refused, with nothing kept: an empty request, an expectation no
    // script reads.
    bench.click("cmdNew");
    // New has just filled this field from the main window, which still holds 0800040140 from
    // keep(), so it has to be emptied by hand to get an empty request.
    bench.savedRequest->clear();
    bench.name->setText(QStringLiteral("Nothing"));
    bench.click("cmdApply");
    QVERIFY(bench.status->text().startsWith(QStringLiteral("Not applied, the request")));
    // Said to a screen reader as well, the focus left where it was.
    auto *announcer = bench.requests->findChild<Announcer *>();
    QVERIFY(announcer);
    QCOMPARE(announcer->said(), bench.status->text());
    // A request that can be kept, so that the expectation alone is left to refuse: G is no hex
    // digit, nor the X that stands for an open one.
    bench.savedRequest->setText(QStringLiteral("0A0B"));
    bench.expected->setText(QStringLiteral("01 0G"));
    bench.click("cmdApply");
    QVERIFY(bench.status->text().startsWith(QStringLiteral("Not applied, the expected reply")));
    QCOMPARE(bench.saved->count(), 2);
    // The refused entry is still in the fields, and a change not applied stays there when another
    // row is selected. Without this Revert, the name checked next would still be "Nothing".
    bench.click("cmdRevert");

    // A rename typed over the selected entry, then another entry selected:
    // the fields keep the change for the entry it was made to, and Revert
    // drops it: they show the selected entry again.
    bench.saved->setCurrentRow(1);
    QCOMPARE(bench.name->text(), QStringLiteral("Wrong device"));
    bench.name->setText(QStringLiteral("Device 0E"));
    bench.saved->setCurrentRow(0);
    QCOMPARE(bench.name->text(), QStringLiteral("Device 0E"));
    QCOMPARE(readFile(file), written);
    bench.click("cmdRevert");
    QCOMPARE(bench.name->text(), QStringLiteral("Read"));
    QCOMPARE(readFile(file), written);

    // Applied with Enter in a field: only that entry's name line changes.
    bench.saved->setCurrentRow(1);
    bench.name->setText(QStringLiteral("Device 0E"));
    // Enter does what the Apply button does. The expected text is made on a copy of written, as
    // replace() changes the string it is called on, and the comparison covers the whole file, so a
    // change to any other line would show.
    QTest::keyClick(bench.name, Qt::Key_Return);
    QCOMPARE(readFile(file), QString(written).replace(QStringLiteral("# name: Wrong device"), QStringLiteral("# name: Device 0E")));
    // Moving an entry is written at once, without Apply. The selection goes with the entry, from
    // row 1 to row 0, so a second press would act on the same entry.
    bench.click("cmdUp");
    QCOMPARE(shownIn(bench.saved), (QStringList{"Device 0E  —  0800040140", "Read  —  0800030140"}));
    QCOMPARE(bench.saved->currentRow(), 0);
    QVERIFY(readFile(file).indexOf(QStringLiteral("# name: Device 0E")) < readFile(file).indexOf(QStringLiteral("# name: Read")));

    // Deleted; what is left is what the next run finds.
    bench.saved->setCurrentRow(0);
    bench.click("cmdDelete");
    QCOMPARE(shownIn(bench.saved), QStringList{"Read  —  0800030140"});
    // A second main window in this process stands for the next run of the program: the saved file
    // and the settings are what it has in common with the first.
    bench.window.form.close();
    Bench next;
    QVERIFY(next.open());
    QCOMPARE(shownIn(next.saved), QStringList{"Read  —  0800030140"});
    // Opened with nothing typed over: the list has the focus, not a field.
    QCOMPARE(next.requests->focusWidget(), next.saved);
}

void TestFrmRequests::duplicateName()
{
    Bench bench;
    QVERIFY(bench.open());
    bench.keep(QStringLiteral("0800030140"), QStringLiteral("Read"));
    // Refused the first time because of the name, with the fields left as typed. That is why a
    // bare click on Apply is enough below: it repeats the same entry, and the repeat counts as
    // consent.
    bench.keep(QStringLiteral("0800040140"), QStringLiteral("Read"));
    // Said once; a second Apply keeps both.
    QCOMPARE(bench.saved->count(), 1);
    QVERIFY2(bench.status->text().contains(QStringLiteral("\"Read\" is the name of another saved request")), qPrintable(bench.status->text()));
    bench.click("cmdApply");
    QCOMPARE(shownIn(bench.saved), (QStringList{"Read  —  0800030140", "Read  —  0800040140"}));
}

// "taken" says that the entry's request replaces the text in the main window, "sent" that an
// exchange follows. Only the Send button does both; the other ways leave the sending to the
// operator.
void TestFrmRequests::recall_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<bool>("sent");

    QTest::newRow("a click only selects") << "click" << false << false;
    QTest::newRow("a double-click takes it") << "double-click" << true << false;
    QTest::newRow("Enter takes it") << "Enter" << true << false;
    QTest::newRow("Send takes it and sends it") << "Send" << true << true;
}

void TestFrmRequests::recall()
{
    QFETCH(QString, how);
    QFETCH(bool, taken);
    QFETCH(bool, sent);

    // Written by hand, with separators, as a script may be.
    writeFile(savedPath(), "# name: Read\n0800030140\n# name: Spaced\n08 00 04 01 40\n");
    Bench bench;
    QVERIFY(bench.open());
    QCOMPARE(bench.saved->count(), 2);
    bench.window.request->setText(QStringLiteral("0A"));

    if (how == u"Enter") {
        bench.saved->setFocus();
        bench.saved->setCurrentRow(1);
        QTest::keyClick(bench.saved, Qt::Key_Return);
    } else if (how == u"Send") {
        bench.saved->setCurrentRow(1);
        bench.click("cmdSendSaved");
    } else {
        bench.clickItem(bench.saved, 1, how == u"double-click");
    }
    // Taken as pasted text is: the separators go.
    QCOMPARE(bench.window.request->text(), taken ? QStringLiteral("0800040140") : QStringLiteral("0A"));
    // The button is disabled while an exchange runs, so this waits for the reply in the row that
    // sends and passes at once in the others. Counting the records before it could miss the one
    // that is still to come.
    QTRY_VERIFY(bench.window.send->isEnabled());
    QCOMPARE(bench.window.form.sessionLog().records().size(), sent ? 1 : 0);
    // The reader answers 0800040140 with status 0E, so this text shows that the saved request went
    // out and not the 0A typed before.
    if (sent)
        QCOMPARE(bench.window.form.sessionLog().records().constLast().outcome.text, QStringLiteral(" Device ID Invalid (0E)"));
}

void TestFrmRequests::expectedReply_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("expected");  // the expect lines
    QTest::addColumn<QString>("typed");     // after the recall
    QTest::addColumn<QString>("ending");
    QTest::addColumn<QString>("verdict");  // on record: pass, fail, or none

    // The reader answers 0800030140 with 010900030140004AB5. XX stands for any byte, so the
    // pattern with 00 in seventh place fits whatever the last two bytes are, while the next row's
    // 0E meets 00 there and fails.
    QTest::newRow("the reply expected") << "0800030140" << "expect 01 09 00 03 01 40 00 XX XX\n" << "" << " - as expected"
                                        << "pass";
    QTest::newRow("another reply") << "0800030140" << "expect 01 09 00 03 01 40 0E XX XX\n" << "" << " - not as expected"
                                   << "fail";
    QTest::newRow("a status expected, and given") << "0800040140" << "expect status 0E\n" << "" << " - as expected" << "pass";
    QTest::newRow("a kind expected, and given") << "0800040140" << "expect status\n" << "" << " - as expected" << "pass";
    // All expectations have to hold: the answer is a reply, which meets the first, but not a
    // status 0E, so the verdict is fail.
    QTest::newRow("two expectations, one fails") << "0800030140" << "expect reply\nexpect status 0E\n" << ""
                                                 << " - not as expected" << "fail";
    QTest::newRow("no reply expected: no word on it") << "0800030140" << "" << "" << "no data bytes" << "";
    // Backspace and then 1 turn 0800030140 into 0800030141. The expectation belongs to the request
    // as saved and would fail on this reply; once the text differs, it is dropped rather than
    // judged.
    QTest::newRow("the request changed since: no word on it") << "0800030140" << "expect 01 09 00 03 01 40 0E XX XX\n" << "\b1"
                                                              << "no data bytes" << "";
}

void TestFrmRequests::expectedReply()
{
    QFETCH(QString, request);
    QFETCH(QString, expected);
    QFETCH(QString, typed);
    QFETCH(QString, ending);
    QFETCH(QString, verdict);

    writeFile(savedPath(), "# name: Read\n" + request.toUtf8() + "\n" + expected.toUtf8());
    Bench bench;
    QVERIFY(bench.open());
    QCOMPARE(bench.saved->count(), 1);
    bench.window.request->setText(QStringLiteral("0800"));

    bench.clickItem(bench.saved, 0, true);
    QCOMPARE(bench.window.request->text(), request);
    // Typed key by key, as an operator would change the request after recalling it. In the rows
    // with nothing typed the loop does nothing and the request goes out as saved.
    for (const QChar c : typed) {
        if (c == u'\b')
            QTest::keyClick(bench.window.request, Qt::Key_Backspace);
        else
            QTest::keyClicks(bench.window.request, QString(c));
    }
    bench.window.send->click();
    QTRY_VERIFY(bench.window.send->isEnabled());
    auto *reading = bench.window.form.findChild<QLabel *>(QStringLiteral("lblExplanation"));
    QVERIFY(reading);
    // Checked at the end of the text because the word on the expectation comes last. Where no
    // verdict is due, the text has to stop at "no data bytes", with nothing after it.
    QVERIFY2(reading->text().endsWith(ending), qPrintable(reading->text()));

    // On record as q7265-send keeps it: name, expectations, verdict.
    const SessionLog &log = bench.window.form.sessionLog();
    const QJsonObject json = log.lastJson();
    const QString text = SessionLog::text(log.records().constLast(), log.verdict(log.records().size() - 1));
    if (verdict.isEmpty()) {
        // isNull() is true for a JSON null but false for a key that is absent, so the verdict has
        // to be on record as null, not left out.
        QVERIFY(json.value(QStringLiteral("verdict")).isNull());
        QCOMPARE(json.value(QStringLiteral("expect")).toArray(), QJsonArray());
        QVERIFY(!text.contains(QStringLiteral("verdict")));
    } else {
        QCOMPARE(json.value(QStringLiteral("verdict")).toString(), verdict);
        QCOMPARE(json.value(QStringLiteral("name")).toString(), QStringLiteral("Read"));
        // Every expect line in the table ends with a newline, so the newlines give the number of
        // expectations: two for "expect reply\nexpect status 0E\n".
        QCOMPARE(json.value(QStringLiteral("expect")).toArray().size(), expected.count(u'\n'));
        QVERIFY2(text.contains(QStringLiteral("  name      Read\n")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("  verdict   ") + verdict), qPrintable(text));
    }
}

void TestFrmRequests::everyLineKept()
{
    // The README's kind of script: every line a script may hold is kept,
    // shown, and written back unchanged where nothing was changed.
    const QString script = readFile(QStringLiteral(TEST_DATA "/bench-set.q7265"));
    // A copy in the window's own place, since Apply and the moves below write to the file and the
    // test data must stay as it is.
    writeFile(savedPath(), script.toUtf8());
    Bench bench;
    QVERIFY(bench.open());
    QCOMPARE(shownIn(bench.saved), (QStringList{"Read  —  0800030140", "pause 250 ms (q7265-send waits here; nothing to send)",
                                                "0800040140"}));
    // An entry without a name is listed by its request alone. Its two expect lines come back in
    // one field, joined by the same semicolon that parts them when typed.
    bench.saved->setCurrentRow(2);
    QCOMPARE(bench.expected->text(), QStringLiteral("bad-device; status 0E"));
    // A pause is not edited, nor sent.
    bench.saved->setCurrentRow(1);
    QVERIFY(!bench.name->isEnabled());
    QVERIFY(!bench.requests->findChild<QPushButton *>(QStringLiteral("cmdSendSaved"))->isEnabled());

    // The note of one entry changed: that line alone.
    bench.saved->setCurrentRow(0);
    bench.note->setText(QStringLiteral("a token on the reader"));
    bench.click("cmdApply");
    QCOMPARE(readFile(savedPath()), QString(script).replace(QStringLiteral("note token on"), QStringLiteral("note a token on the reader")));
    // The pause moved up, and down again: as it was.
    bench.saved->setCurrentRow(1);
    bench.click("cmdUp");
    // Acts on the pause only because the selection followed it up to row 0. Had the selection
    // stayed on row 1, Down would move another entry and the pause would not return to its place.
    bench.click("cmdDown");
    QCOMPARE(shownIn(bench.saved).at(1), QStringLiteral("pause 250 ms (q7265-send waits here; nothing to send)"));
}

void TestFrmRequests::openAndSaveAs()
{
    // Declared ahead of both windows, so the folder, which is deleted with this object, is still
    // there while the second one opens its file.
    const QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString other = dir.filePath(QStringLiteral("bench.txt"));
    QVERIFY(QFile::copy(QStringLiteral(TEST_DATA "/bench.txt"), other));
    {
        // In a scope of its own, so this window is gone before the next opens and the path can
        // only come from what it left stored.
        Bench bench;
        QVERIFY(bench.open());
        QVERIFY(bench.requests->openFile(other));
        QCOMPARE(bench.requests->saved().size(), 1);
        // No row is selected by the test: opening a file shows its entry in the fields by itself.
        QCOMPARE(bench.note->text(), QStringLiteral("from the bench"));
        QCOMPARE(bench.expected->text(), QStringLiteral("010900030140004AB5"));
        const QString copy = dir.filePath(QStringLiteral("copy.txt"));
        QVERIFY(bench.requests->saveFile(copy));
        QCOMPARE(bench.requests->path(), copy);
        QCOMPARE(readFile(copy), readFile(other));
    }
    // The file last used is the one the next run opens.
    Bench next;
    QVERIFY(next.open());
    QCOMPARE(next.requests->path(), dir.filePath(QStringLiteral("copy.txt")));
    QCOMPARE(next.saved->count(), 1);
}

void TestFrmRequests::runsAsAScript()
{
    // The set saved at the bench, run unchanged by q7265-send on the same
    // reader: the notes and names are no requests, the replies expected are
    // checked, and the one that does not hold is the one that fails.
    Bench bench;
    QVERIFY(bench.open());
    bench.keep(QStringLiteral("0800030140"), QStringLiteral("Read"), QStringLiteral("the token must lie on the reader"),
               QStringLiteral("01 09 00 03 01 40 XX XX XX"));
    bench.keep(QStringLiteral("0800030140"), QStringLiteral("No expectation"));
    // Meant to fail: the pattern has 00 in seventh place, where this reader's answer to 0800040140
    // carries 0E. "Right guess" sends the same request and expects that status, so an error status
    // that was foreseen counts as a success.
    bench.keep(QStringLiteral("0800040140"), QStringLiteral("Wrong guess"), {}, QStringLiteral("01090003014000XXXX"));
    bench.keep(QStringLiteral("0800040140"), QStringLiteral("Right guess"), {}, QStringLiteral("status 0E"));
    QCOMPARE(bench.saved->count(), 4);
    // The program is about to use the same port, so the main window is closed first. The window
    // objects live on until the end of the test, which is why the path can still be asked for
    // below.
    bench.window.form.close();

    // The reader answers in this process: its loop runs while the program does.
    QProcess send;
    QSignalSpy done(&send, &QProcess::finished);
    send.start(QStringLiteral(SEND_PROGRAM), {QStringLiteral("--port"), bench.reader.portName(), QStringLiteral("--script"), bench.requests->path()});
    // Waits up to 20 seconds in an event loop, in which the simulated reader can answer.
    // QProcess::waitForFinished() would block this thread without running that loop, and the
    // program would get no reply.
    QVERIFY(done.wait(20000));
    QCOMPARE(QString::fromUtf8(send.readAllStandardOutput()),
             QStringLiteral("010900030140004AB5\n010900030140004AB5\n Device ID Invalid (0E)\n Device ID Invalid (0E)\n"));
    // One expectation out of three failed, which is enough for exit code 1. All four requests were
    // still sent, as the four lines of output show: a failure does not stop the script.
    QCOMPARE(send.exitCode(), 1);
    const QString errors = QString::fromUtf8(send.readAllStandardError());
    QCOMPARE(errors.count(u'\n'), 1);
    QVERIFY2(errors.contains(QStringLiteral("expected 01090003014000XXXX")), qPrintable(errors));
}

void TestFrmRequests::fileNotReadIsNotWrittenOver_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("why");

    QTest::newRow("a line no script takes") << "bad line" << "line 2: unknown word \"hello\"";
    // The byte E9 opens a three-byte sequence in UTF-8, but a newline follows it, so the text
    // cannot be decoded.
    QTest::newRow("invalid UTF-8 in a note") << "not UTF-8" << "it is not UTF-8 text throughout";
    QTest::newRow("a FIFO: opening it would wait for a writer") << "fifo" << "not a regular file";
    QTest::newRow("a link to an endless device") << "zero" << "not a regular file";
    QTest::newRow("a file far larger than a set") << "huge" << "larger than 1048576 bytes";
}

void TestFrmRequests::fileNotReadIsNotWrittenOver()
{
    QFETCH(QString, kind);
    QFETCH(QString, why);

    const QString path = savedPath();
    if (kind == u"fifo") {
        QCOMPARE(QProcess::execute(QStringLiteral("mkfifo"), {path}), 0);
    } else if (kind == u"zero") {
        // Reading through this link would never reach an end, so the kind of file has to be found
        // out before its content is read.
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    } else if (kind == u"huge") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("0800030140\n");
        // Sets the length without writing the bytes out, which makes a file 500 times the limit
        // quick to set up. Its first line is a good request, so only the size can be the reason
        // for the refusal.
        QVERIFY(file.resize(FrmRequests::largestFile * 500));
    } else {
        writeFile(path, kind == u"bad line" ? "0800030140\nhello\n" : "note caf\xe9\n0800030140\n");
    }
    const QFileInfo before(path);
    Bench bench;
    // A file that is refused does not keep the window from opening: it comes up without entries
    // and gives the reason in its status line.
    QVERIFY(bench.open());
    QVERIFY2(bench.status->text().contains(why), qPrintable(bench.status->text()));
    QVERIFY2(bench.status->text().contains(QStringLiteral("Nothing is written to it")), qPrintable(bench.status->text()));

    // A request kept is kept in the window, not written over the file.
    bench.keep(QStringLiteral("0A0B"), QStringLiteral("Mine"));
    QCOMPARE(bench.saved->count(), 1);
    QVERIFY2(bench.status->text().startsWith(QStringLiteral("Not written: ")), qPrintable(bench.status->text()));
    const QFileInfo after(path);
    QCOMPARE(after.isSymLink(), before.isSymLink());
    QCOMPARE(after.size(), before.size());
    QCOMPARE(after.lastModified(), before.lastModified());

    // Save as keeps it elsewhere, and that file is the set's from then on.
    const QTemporaryDir dir;
    const QString elsewhere = dir.filePath(QStringLiteral("mine.txt"));
    // Takes the entry that was kept in the window only, and gives the window a file it may write:
    // the next Apply goes there without another Save as.
    QVERIFY(bench.requests->saveFile(elsewhere));
    QVERIFY(readFile(elsewhere).contains(QStringLiteral("# name: Mine\n0A0B\n")));
    bench.keep(QStringLiteral("0C0D"), QStringLiteral("Also mine"));
    QVERIFY(readFile(elsewhere).contains(QStringLiteral("# name: Also mine\n0C0D\n")));
}

void TestFrmRequests::changedOnDisk()
{
    // Another window, or an editor, writes the file: read again, as it is
    // now, when the window has nothing of its own in the fields.
    writeFile(savedPath(), "# name: Read\n0800030140\n");
    Bench bench;
    QVERIFY(bench.open());
    // Written beside the file and then put in its place, as many editors save. The old file has to
    // be removed first, because QFile::rename() does not replace an existing one.
    writeFile(savedPath() + QStringLiteral(".new"), "# name: Read\n0800030140\n# name: Added elsewhere\n0A0B\n");
    QVERIFY(QFile::remove(savedPath()));
    QVERIFY(QFile::rename(savedPath() + QStringLiteral(".new"), savedPath()));
    QTRY_COMPARE(shownIn(bench.saved), (QStringList{"Read  —  0800030140", "Added elsewhere  —  0A0B"}));
    QVERIFY(bench.status->text().startsWith(QStringLiteral("Read again")));

    // And again, after the first change was taken in.
    writeFile(savedPath(), "# name: Only\n0C0D\n");
    QTRY_COMPARE(shownIn(bench.saved), QStringList{"Only  —  0C0D"});
}

void TestFrmRequests::changedOnDiskWhileEdited()
{
    writeFile(savedPath(), "# name: Read\n0800030140\n");
    Bench bench;
    QVERIFY(bench.open());
    bench.saved->setCurrentRow(0);
    // Not applied, so the window now has something of its own to lose, and the change on disk may
    // not simply be read in as in changedOnDisk().
    bench.note->setText(QStringLiteral("mine"));
    const QByteArray theirs = "# name: Read\nnote theirs\n0800030140\n";
    writeFile(savedPath(), theirs);
    // Apply has to wait for this notice: the test is about an operator who has been told of the
    // change and goes ahead all the same.
    QTRY_VERIFY(bench.status->text().contains(QStringLiteral("changed on disk")));
    QCOMPARE(bench.note->text(), QStringLiteral("mine"));

    // Apply: the window's set goes to the file, what was there beside it.
    bench.click("cmdApply");
    QCOMPARE(readFile(savedPath()), QStringLiteral("# name: Read\nnote mine\n0800030140\n"));
    const QDir folder = QFileInfo(savedPath()).dir();
    // The star covers the part of the name that varies. init() emptied the folder, so the one copy
    // found was made by this Apply, and it holds the other writer's text with "note theirs".
    const QStringList copies = folder.entryList({QStringLiteral("saved-requests (as found on disk *).txt")});
    QCOMPARE(copies.size(), 1);
    QCOMPARE(readFile(folder.filePath(copies.constFirst())), QString::fromUtf8(theirs));
    QVERIFY2(bench.status->text().contains(copies.constFirst()), qPrintable(bench.status->text()));
}

void TestFrmRequests::longPathFitsTheScreen()
{
    // The window's narrowest is its controls', whatever the file's path.
    const QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A folder name of 200 letters, within the 255 bytes that common file systems allow for one
    // name, and far wider than the window may become.
    const QString deep = dir.filePath(QString(200, u'd') + QStringLiteral("/saved.txt"));
    QVERIFY(QDir().mkpath(QFileInfo(deep).path()));
    // Made directly, without a main window or a reader, since only the layout is measured. The
    // function passed in supplies the current request, here an empty one. Both windows are alike
    // but for the path, so a difference in width could only come from that.
    FrmRequests shortPath(dir.filePath(QStringLiteral("s.txt")), [] { return QString(); });
    FrmRequests longPath(deep, [] { return QString(); });
    QCOMPARE(longPath.minimumSizeHint().width(), shortPath.minimumSizeHint().width());
    QVERIFY2(longPath.minimumSizeHint().width() <= 640, qPrintable(QString::number(longPath.minimumSizeHint().width())));
}

// Makes a QApplication before the tests run, which widgets need.
QTEST_MAIN(TestFrmRequests)
#include "tst_frmrequests.moc"
