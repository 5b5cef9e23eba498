#include "configfolder.h"
#include "frmmain.h"
#include "frmrequests.h"
#include "simulatedreader.h"

#include <QApplication>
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

QString readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QStringList shownIn(const QListWidget *list)
{
    QStringList shown;
    for (int row = 0; row < list->count(); ++row)
        shown.append(list->item(row)->text());
    return shown;
}

// The main window on a reader, with the requests window opened from it
// by its key and its controls found by name.
struct Bench {
    Bench()
    {
        listening = reader.listen();
        main = std::make_unique<FrmMain>(reader.portName());
        request = main->findChild<QLineEdit *>(QStringLiteral("txtRequest"));
        send = main->findChild<QPushButton *>(QStringLiteral("cmdRead"));
    }

    bool open()
    {
        if (!listening || !request || !send || !main->openPort())
            return false;
        main->showAtStart();
        if (!QTest::qWaitForWindowActive(main.get()))
            return false;
        QTest::keyClick(main.get(), Qt::Key_H, Qt::ControlModifier);
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *found = qobject_cast<FrmRequests *>(w); found && found->isVisible())
                window = found;
        }
        if (!window)
            return false;
        recent = window->findChild<QListWidget *>(QStringLiteral("lstRecent"));
        saved = window->findChild<QListWidget *>(QStringLiteral("lstSaved"));
        name = window->findChild<QLineEdit *>(QStringLiteral("txtName"));
        note = window->findChild<QLineEdit *>(QStringLiteral("txtNote"));
        expected = window->findChild<QLineEdit *>(QStringLiteral("txtExpected"));
        status = window->findChild<QLabel *>(QStringLiteral("lblStatus"));
        return recent && saved && name && note && expected && status;
    }

    bool sendRequest(const QString &text)
    {
        request->setText(text);
        send->click();
        return QTest::qWaitFor([this] { return send->isEnabled(); }, 10000);
    }

    void click(const char *button)
    {
        if (auto *b = window->findChild<QPushButton *>(QLatin1String(button)))
            QTest::mouseClick(b, Qt::LeftButton);
        else
            QFAIL(button);
    }

    SimulatedReader reader;
    bool listening = false;
    std::unique_ptr<FrmMain> main;
    QLineEdit *request = nullptr;
    QPushButton *send = nullptr;
    FrmRequests *window = nullptr;
    QListWidget *recent = nullptr;
    QListWidget *saved = nullptr;
    QLineEdit *name = nullptr;
    QLineEdit *note = nullptr;
    QLineEdit *expected = nullptr;
    QLabel *status = nullptr;
};

}

class TestFrmRequests : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void recentRequests();
    void saveRecallEdit();
    void recall_data();
    void recall();
    void expectedReply_data();
    void expectedReply();
    void openAndSaveAs();
    void runsAsAScript();
    void fileThatCannotBeRead();
};

void TestFrmRequests::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void TestFrmRequests::init()
{
    QSettings().clear();
    for (const char *name : {"history.txt", "saved-requests.txt"})
        QFile::remove(configFile(QLatin1String(name)));
}

void TestFrmRequests::recentRequests()
{
    Bench bench;
    QVERIFY(bench.open());
    QCOMPARE(bench.recent->count(), 0);
    QVERIFY(bench.sendRequest(QStringLiteral("0800030140")));
    QVERIFY(bench.sendRequest(QStringLiteral("0800040140")));
    QVERIFY(bench.sendRequest(QStringLiteral("0800030140")));
    // Kept up to date while the window is open, newest first, once each.
    QCOMPARE(shownIn(bench.recent), (QStringList{"0800030140", "0800040140"}));

    QTest::mouseClick(bench.recent->viewport(), Qt::LeftButton, {}, bench.recent->visualItemRect(bench.recent->item(1)).center());
    QCOMPARE(bench.request->text(), QStringLiteral("0800040140"));
}

void TestFrmRequests::saveRecallEdit()
{
    Bench bench;
    QVERIFY(bench.open());
    const QString file = bench.window->path();
    QCOMPARE(file, configFile(QStringLiteral("saved-requests.txt")));

    // Two requests saved under names, the second with a note and a reply.
    bench.request->setText(QStringLiteral("0800030140"));
    bench.name->setText(QStringLiteral("Read"));
    bench.click("cmdSaveCurrent");
    bench.request->setText(QStringLiteral("0800040140"));
    bench.name->setText(QStringLiteral("Wrong device"));
    bench.note->setText(QStringLiteral("the reader says 0E"));
    bench.expected->setText(QStringLiteral("01 09 00 03 01 40 0E XX XX"));
    bench.click("cmdSaveCurrent");
    QCOMPARE(shownIn(bench.saved), (QStringList{"Read  —  0800030140", "Wrong device  —  0800040140"}));
    QCOMPARE(readFile(file), QStringLiteral("# Q7265 saved requests: runs as q7265-send --script FILE\n\n"
                                            "# name: Read\n0800030140\n\n"
                                            "# name: Wrong device\nnote the reader says 0E\n0800040140\n"
                                            "expect 01 09 00 03 01 40 0E XX XX\n"));

    // An empty request has no line in a script: refused, nothing saved.
    bench.request->clear();
    bench.click("cmdSaveCurrent");
    QCOMPARE(bench.saved->count(), 2);
    QVERIFY(bench.status->text().startsWith(QStringLiteral("Not saved")));
    bench.request->setText(QStringLiteral("0800040140"));

    // An expected reply that no script could read is refused, nothing saved.
    bench.expected->setText(QStringLiteral("01 0G"));
    bench.click("cmdSaveCurrent");
    QCOMPARE(bench.saved->count(), 2);
    QVERIFY(bench.status->text().startsWith(QStringLiteral("Not saved")));

    // Renamed in its field (while the reply is still wrong, nothing
    // changes), then moved to the top; the file follows.
    bench.saved->setCurrentRow(1);
    bench.name->setText(QStringLiteral("Device 0E"));
    QTest::keyClick(bench.name, Qt::Key_Return);
    QCOMPARE(bench.saved->item(1)->text(), QStringLiteral("Wrong device  —  0800040140"));
    bench.expected->setText(QStringLiteral("01 09 00 03 01 40 0E XX XX"));
    QTest::keyClick(bench.name, Qt::Key_Return);
    bench.click("cmdUp");
    QCOMPARE(shownIn(bench.saved), (QStringList{"Device 0E  —  0800040140", "Read  —  0800030140"}));
    QCOMPARE(bench.saved->currentRow(), 0);
    QVERIFY(readFile(file).indexOf(QStringLiteral("# name: Device 0E")) < readFile(file).indexOf(QStringLiteral("# name: Read")));

    // Deleted; what is left is what the next run finds.
    bench.saved->setCurrentRow(0);
    bench.click("cmdDelete");
    QCOMPARE(shownIn(bench.saved), QStringList{"Read  —  0800030140"});
    bench.main.reset();
    Bench next;
    QVERIFY(next.open());
    QCOMPARE(shownIn(next.saved), QStringList{"Read  —  0800030140"});
}

void TestFrmRequests::recall_data()
{
    QTest::addColumn<bool>("byEnter");

    QTest::newRow("click") << false;
    QTest::newRow("Enter") << true;
}

void TestFrmRequests::recall()
{
    QFETCH(bool, byEnter);

    QFile script(configFile(QStringLiteral("saved-requests.txt")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    // Written by hand, with separators, as a script may be.
    script.write("# name: Read\n0800030140\n# name: Spaced\n08 00 04 01 40\n");
    script.close();
    Bench bench;
    QVERIFY(bench.open());
    QCOMPARE(bench.saved->count(), 2);
    bench.request->clear();

    if (byEnter) {
        bench.saved->setFocus();
        bench.saved->setCurrentRow(1);
        QTest::keyClick(bench.saved, Qt::Key_Return);
    } else {
        QTest::mouseClick(bench.saved->viewport(), Qt::LeftButton, {}, bench.saved->visualItemRect(bench.saved->item(1)).center());
    }
    // Taken as pasted text is: the separators go.
    QCOMPARE(bench.request->text(), QStringLiteral("0800040140"));
    bench.send->click();
    QTRY_VERIFY(bench.send->isEnabled());
    QCOMPARE(bench.main->sessionLog().records().constLast().outcome.text, QStringLiteral(" Device ID Invalid (0E)"));
}

void TestFrmRequests::expectedReply_data()
{
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("typed");  // after the recall
    QTest::addColumn<QString>("ending");

    QTest::newRow("the reply expected") << "01 09 00 03 01 40 00 XX XX" << "" << " - as expected";
    QTest::newRow("another reply") << "01 09 00 03 01 40 0E XX XX" << "" << " - not as expected";
    QTest::newRow("no reply expected: no word on it") << "" << "" << "no data bytes";
    QTest::newRow("the request changed since: no word on it") << "01 09 00 03 01 40 0E XX XX" << "\b1" << "no data bytes";
}

void TestFrmRequests::expectedReply()
{
    QFETCH(QString, expected);
    QFETCH(QString, typed);
    QFETCH(QString, ending);

    QFile script(configFile(QStringLiteral("saved-requests.txt")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("# name: Read\n0800030140\n");
    if (!expected.isEmpty())
        script.write("expect " + expected.toUtf8() + "\n");
    script.close();
    Bench bench;
    QVERIFY(bench.open());
    QCOMPARE(bench.saved->count(), 1);
    bench.request->setText(QStringLiteral("0800"));

    QTest::mouseClick(bench.saved->viewport(), Qt::LeftButton, {}, bench.saved->visualItemRect(bench.saved->item(0)).center());
    QCOMPARE(bench.request->text(), QStringLiteral("0800030140"));
    for (const QChar c : typed) {
        if (c == u'\b')
            QTest::keyClick(bench.request, Qt::Key_Backspace);
        else
            QTest::keyClicks(bench.request, QString(c));
    }
    bench.send->click();
    QTRY_VERIFY(bench.send->isEnabled());
    auto *reading = bench.main->findChild<QLabel *>(QStringLiteral("lblExplanation"));
    QVERIFY(reading);
    QVERIFY2(reading->text().endsWith(ending), qPrintable(reading->text()));
}

void TestFrmRequests::openAndSaveAs()
{
    const QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString other = dir.filePath(QStringLiteral("bench.txt"));
    QFile script(other);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("note from the bench\n0800030140\nexpect 010900030140004AB5\n");
    script.close();
    {
        Bench bench;
        QVERIFY(bench.open());
        QVERIFY(bench.window->openFile(other));
        QCOMPARE(bench.window->saved(), (QList<SavedRequest>{{"0800030140", "0800030140", "from the bench", "010900030140004AB5"}}));
        QCOMPARE(bench.expected->text(), QStringLiteral("010900030140004AB5"));
        const QString copy = dir.filePath(QStringLiteral("copy.txt"));
        QVERIFY(bench.window->saveFile(copy));
        QCOMPARE(bench.window->path(), copy);
        QCOMPARE(RequestScript::read(readFile(copy)).requests, bench.window->saved());
    }
    // The file last used is the one the next run opens.
    Bench next;
    QVERIFY(next.open());
    QCOMPARE(next.window->path(), dir.filePath(QStringLiteral("copy.txt")));
    QCOMPARE(next.saved->count(), 1);
}

void TestFrmRequests::runsAsAScript()
{
    // The set saved at the bench, run unchanged by q7265-send on the same
    // reader: the notes and names are no requests, the replies expected are
    // checked, and the one that does not hold is the one that fails.
    Bench bench;
    QVERIFY(bench.open());
    const struct {
        const char *name;
        const char *request;
        const char *note;
        const char *expected;
    } saved[]{
        {"Read", "0800030140", "the token must lie on the reader", "01 09 00 03 01 40 XX XX XX"},
        {"No expectation", "0800030140", "", ""},
        {"Wrong guess", "0800040140", "", "01090003014000XXXX"},
    };
    for (const auto &s : saved) {
        bench.request->setText(QLatin1String(s.request));
        bench.name->setText(QLatin1String(s.name));
        bench.note->setText(QLatin1String(s.note));
        bench.expected->setText(QLatin1String(s.expected));
        bench.click("cmdSaveCurrent");
    }
    QCOMPARE(bench.saved->count(), 3);
    bench.main->close();

    // The reader answers in this process: its loop runs while the program does.
    QProcess send;
    QSignalSpy done(&send, &QProcess::finished);
    send.start(QStringLiteral(SEND_PROGRAM), {QStringLiteral("--port"), bench.reader.portName(), QStringLiteral("--script"), bench.window->path()});
    QVERIFY(done.wait(20000));
    QCOMPARE(QString::fromUtf8(send.readAllStandardOutput()),
             QStringLiteral("010900030140004AB5\n010900030140004AB5\n Device ID Invalid (0E)\n"));
    QCOMPARE(send.exitCode(), 1);
    const QString errors = QString::fromUtf8(send.readAllStandardError());
    QCOMPARE(errors.count(u'\n'), 1);
    QVERIFY2(errors.contains(QStringLiteral("expected 01090003014000XXXX")), qPrintable(errors));
}

void TestFrmRequests::fileThatCannotBeRead()
{
    const QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString bad = dir.filePath(QStringLiteral("bad.txt"));
    QFile script(bad);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("0800030140\npause 200\n");
    script.close();
    Bench bench;
    QVERIFY(bench.open());
    bench.request->setText(QStringLiteral("0A0B"));
    bench.click("cmdSaveCurrent");
    const QString before = bench.window->path();

    QVERIFY(!bench.window->openFile(bad));
    QCOMPARE(bench.status->text(), QStringLiteral("Not opened, %1: line 2: \"pause\" is not kept by the window's saved requests").arg(bad));
    QCOMPARE(bench.window->path(), before);
    QCOMPARE(bench.saved->count(), 1);
    QVERIFY(!bench.window->openFile(dir.filePath(QStringLiteral("missing.txt"))));
    QVERIFY(bench.status->text().startsWith(QStringLiteral("Cannot open ")));
    QCOMPARE(bench.saved->count(), 1);
}

QTEST_MAIN(TestFrmRequests)
#include "tst_frmrequests.moc"
