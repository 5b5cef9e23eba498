/*
 * Checks a list of sent requests, newest first and each held once, together with the walk through
 * it by keys and the file it is kept in. add() puts a request at the front and ends a walk;
 * older() and newer() give the text to show, or nothing when the field is to stay as it is. read()
 * builds a history from a file, and write() joins what was added with what the file holds by then,
 * so several windows can share one file. The file tests each work in a temporary folder of their
 * own.
 */
#include "requesthistory.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

class TestRequestHistory : public QObject
{
    Q_OBJECT

private slots:
    void walk_data();
    void walk();
    void keepsTheLastHundred();
    void savedAndLoaded();
    void unwritable();
    void twoWindowsOnOneFile();
    void writtenOnlyWhenChanged_data();
    void writtenOnlyWhenChanged();
    void noPlainFile_data();
    void noPlainFile();
};

void TestRequestHistory::walk_data()
{
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QString>("draft");
    // U for Up, D for Down, and what the field holds after each key ("-":
    // the key leaves the field alone).
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QStringList>("shown");

    const QStringList three{"0100", "0200", "0300"};
    QTest::newRow("Up shows the newest first, then older")
        << three << "" << "UUU" << QStringList{"0300", "0200", "0100"};
    QTest::newRow("Up at the oldest stays there") << three << "" << "UUUU" << QStringList{"0300", "0200", "0100", "-"};
    // The first Up gets 08 from the field and gives 0300, the second gives 0200; the first Down
    // goes back to 0300, and the second hands out the 08 that was put by when the walk began.
    QTest::newRow("Down walks back and ends at the text being edited")
        << three << "08" << "UUDD" << QStringList{"0300", "0200", "0300", "08"};
    // A Down before any Up must not start a walk either: the Up after it still gives the newest.
    QTest::newRow("Down when not walking does nothing") << three << "08" << "DU" << QStringList{"-", "0300"};
    QTest::newRow("Down past the text being edited does nothing") << three << "08" << "UDD" << QStringList{"0300", "08", "-"};
    QTest::newRow("no history: Up does nothing") << QStringList{} << "08" << "UD" << QStringList{"-", "-"};
    // Sending 0100 again leaves 0100, 0200 and no second 0100 at the back, so the third Up has
    // nowhere to go.
    QTest::newRow("a request sent again moves to the front, once")
        << QStringList{"0100", "0200", "0100"} << "" << "UUU" << QStringList{"0100", "0200", "-"};
    QTest::newRow("an empty request is not kept") << QStringList{"0100", ""} << "" << "UU" << QStringList{"0100", "-"};
    // Nothing checks the digits on the way in: the text is kept as it was typed.
    QTest::newRow("refused requests are kept to be put right")
        << QStringList{"0800030140", "08000301.0"} << "" << "U" << QStringList{"08000301.0"};
}

void TestRequestHistory::walk()
{
    QFETCH(QStringList, sent);
    QFETCH(QString, draft);
    QFETCH(QString, keys);
    QFETCH(QStringList, shown);

    RequestHistory history;
    for (const QString &request : sent)
        history.add(request);
    QString field = draft;
    QStringList seen;
    for (const QChar key : keys) {
        // Only older() is given the field's text, because the walk starts there and has to
        // remember the draft for the way back.
        const auto recalled = key == u'U' ? history.older(field) : history.newer();
        // An empty draft can be a recalled text too, so "nothing recalled" needs a mark of its
        // own.
        seen.append(recalled.value_or(QStringLiteral("-")));
        if (recalled)
            field = *recalled;
    }
    QCOMPARE(seen, shown);
}

void TestRequestHistory::keepsTheLastHundred()
{
    RequestHistory history;
    // Sends 0000 to 0100, one more than is kept: 0000 drops off the back, leaving 0100 first and
    // 0001 last.
    for (int i = 0; i < 101; ++i)
        history.add(QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0')));
    QCOMPARE(history.entries().size(), 100);
    QCOMPARE(history.entries().constFirst(), QStringLiteral("0100"));
    QCOMPARE(history.entries().constLast(), QStringLiteral("0001"));
    // A walk started before a Send starts from the front again after it.
    QVERIFY(history.older(QString()));
    history.add(QStringLiteral("0200"));
    QCOMPARE(history.older(QString()), QStringLiteral("0200"));
}

void TestRequestHistory::savedAndLoaded()
{
    const QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("history.txt"));
    // A file that is not there yet reads as an empty history.
    QCOMPARE(RequestHistory::read(path).entries(), QStringList());
    {
        RequestHistory history;
        history.add(QStringLiteral("0100"));
        history.add(QStringLiteral("0200"));
        QString error;
        QVERIFY(history.write(path, &error));
    }
    QCOMPARE(RequestHistory::read(path).entries(), (QStringList{"0200", "0100"}));

    // A file edited by hand, or written by a later version, is taken in
    // within the same rules; a line far longer than any request is cut, not
    // read whole.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // One line for each rule: a CR to strip, a blank line to pass over, a line of 100,000 letters,
    // and a second 0100 that must not be kept twice.
    file.write("0100\r\n\n" + QByteArray(100'000, 'A') + "\n0100\n");
    // With 0100 these make 121 different short requests, more than the hundred kept. The first
    // lines are the newest, so the surplus has to go from the end.
    for (int i = 0; i < 120; ++i)
        file.write(QByteArray::number(i) + '\n');
    file.close();
    const RequestHistory loaded = RequestHistory::read(path);
    QCOMPARE(loaded.entries().size(), 100);
    QCOMPARE(loaded.entries().mid(0, 2), (QStringList{"0100", "0"}));
    // The overlong line leaves no entry at all, not even a shortened one.
    QVERIFY(std::none_of(loaded.entries().begin(), loaded.entries().end(), [](const QString &e) { return e.startsWith(u'A'); }));
}

void TestRequestHistory::unwritable()
{
    const QTemporaryDir dir;
    QVERIFY(dir.isValid());
    RequestHistory history;
    // Something has to be added first, since a history with nothing new does not touch its file.
    history.add(QStringLiteral("0100"));
    QString error;
    // The folder is not made on the way: the write fails and says why in error.
    QVERIFY(!history.write(dir.filePath(QStringLiteral("no-such-folder/history.txt")), &error));
    QVERIFY(!error.isEmpty());
}

void TestRequestHistory::twoWindowsOnOneFile()
{
    // Each writes after its own exchanges; neither loses what the other
    // kept, and each sends newest first from what both sent.
    const QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("history.txt"));
    // Both are read before the file exists, so each starts empty and learns of the other's
    // requests only when it writes.
    RequestHistory one = RequestHistory::read(path);
    RequestHistory two = RequestHistory::read(path);
    QString error;
    one.add(QStringLiteral("0100"));
    QVERIFY(one.write(path, &error));
    two.add(QStringLiteral("0200"));
    QVERIFY(two.write(path, &error));
    // Up to here this window knows only 0100 and its new 0300; the write takes 0200 in from the
    // file and puts it between them.
    one.add(QStringLiteral("0300"));
    QVERIFY(one.write(path, &error));
    QCOMPARE(RequestHistory::read(path).entries(), (QStringList{"0300", "0200", "0100"}));
    QCOMPARE(one.entries(), (QStringList{"0300", "0200", "0100"}));
    // The second window last wrote before 0300 was sent, so it does not have it yet.
    QCOMPARE(two.entries(), (QStringList{"0200", "0100"}));

    // A window that sent nothing since leaves the other's file as it is.
    QFile edited(path);
    QVERIFY(edited.open(QIODevice::WriteOnly));
    edited.write("0400\n");
    edited.close();
    // Returns true although nothing is written: having nothing to save is no failure.
    QVERIFY(two.write(path, &error));
    QCOMPARE(RequestHistory::read(path).entries(), QStringList{"0400"});
}

void TestRequestHistory::writtenOnlyWhenChanged_data()
{
    QTest::addColumn<QStringList>("sentAgain");
    QTest::addColumn<bool>("written");

    QTest::newRow("the newest again, five times: nothing to write") << QStringList(5, QStringLiteral("0200")) << false;
    QTest::newRow("an older one again: it moves to the front") << QStringList{"0100"} << true;
    QTest::newRow("a new one") << QStringList{"0300"} << true;
    // The list becomes 0200, 0300, 0100. Its front is the same as at the last write, so a look at
    // the newest entry alone would miss the change.
    QTest::newRow("the newest after a new one: the new one is kept") << QStringList{"0300", "0200"} << true;
    QTest::newRow("an empty request") << QStringList{QString()} << false;
}

void TestRequestHistory::writtenOnlyWhenChanged()
{
    QFETCH(QStringList, sentAgain);
    QFETCH(bool, written);

    const QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("history.txt"));
    RequestHistory history;
    history.add(QStringLiteral("0100"));
    history.add(QStringLiteral("0200"));
    QString error;
    QVERIFY(history.write(path, &error));
    // Marked, so that a write shows as the marker no longer alone.
    QFile marked(path);
    // Opening for writing empties the file, so 0400 is all it holds.
    QVERIFY(marked.open(QIODevice::WriteOnly));
    marked.write("0400\n");
    marked.close();
    for (const QString &request : std::as_const(sentAgain))
        history.add(request);
    QVERIFY(history.write(path, &error));
    // If the write was skipped, 0400 is read back alone; if it was made, the history's own
    // requests are there as well.
    QCOMPARE(RequestHistory::read(path).entries() != QStringList{"0400"}, written);
}

void TestRequestHistory::noPlainFile_data()
{
    QTest::addColumn<QString>("kind");

#ifdef Q_OS_UNIX
    QTest::newRow("a FIFO: opening it would wait for a writer") << "fifo";
    QTest::newRow("a link to an endless device") << "zero";
#endif
    QTest::newRow("a huge file: only its start is read") << "huge";
}

void TestRequestHistory::noPlainFile()
{
    QFETCH(QString, kind);

    const QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("history.txt"));
    if (kind == u"fifo") {
        QCOMPARE(QProcess::execute(QStringLiteral("mkfifo"), {path}), 0);
    } else if (kind == u"zero") {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    } else {
        // resize() fills the rest with zero bytes, and those must not turn into entries after the
        // two real lines.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("0100\n0200\n");
        // Sparse: past the end of what is read, without filling the disk.
        QVERIFY(file.resize(RequestHistory::largestRead * 64));
    }
    // Read at once (a FIFO would block the open for good, a device the read).
    const RequestHistory read = RequestHistory::read(path);
    const QStringList expected = kind == u"huge" ? QStringList{"0100", "0200"} : QStringList();
    QCOMPARE(read.entries(), expected);
    RequestHistory history;
    history.add(QStringLiteral("0300"));
    QString error;
    // What is there and cannot be read is not written over.
    QCOMPARE(history.write(path, &error), kind == u"huge");
    // The error text has to agree with the result: empty after a write that worked, filled after a
    // refused one.
    QCOMPARE(error.isEmpty(), kind == u"huge");
}

QTEST_APPLESS_MAIN(TestRequestHistory)
#include "tst_requesthistory.moc"
