/*
 * Runs the q7265-send program as a separate process against simulated readers and checks what a
 * caller sees: standard output, standard error, the exit status and the report files. Most tests
 * start it with runSend; the interruption test drives its own process so that it can signal it
 * mid-run. The helpers at the top turn JSON lines and JUnit XML into plain lists and maps that can
 * be compared whole, and hand the other report formats to outside programs. One well-behaved
 * reader, opened before the first test, and one temporary directory are shared by the tests; a
 * test that needs another behaviour makes its own reader.
 */
#include "sendprocess.h"
#include "ser2netrelay.h"
#include "simulatedreader.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>
#include <QXmlStreamReader>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

// How the simulated reader behaves in a row of the script table.
enum class Reader { Good, Status01, BadLrc, Device04 };

// Good changes nothing, so that row runs with whatever behaving() starts from. Each other value
// changes exactly one setting, so a failing row points to one cause.
SimBehaviour behaviourOf(Reader reader)
{
    return behaving([reader](SimBehaviour &b) {
        if (reader == Reader::Status01)
            b.status = 0x01;
        if (reader == Reader::BadLrc)
            b.corruptLrc = true;
        if (reader == Reader::Device04)
            b.device = 0x04;
    });
}

// Each line is parsed on its own. A line that is no JSON object becomes an empty object rather
// than being dropped, so it still counts in the size checks and then fails the field comparisons.
QList<QJsonObject> jsonLines(const QString &out)
{
    QList<QJsonObject> objects;
    for (const QString &line : out.split(u'\n', Qt::SkipEmptyParts))
        objects.append(QJsonDocument::fromJson(line.toUtf8()).object());
    return objects;
}

// The format with milliseconds is needed because the tests compare start times only 100 to 300 ms
// apart.
qint64 msOf(const QJsonObject &record)
{
    return QDateTime::fromString(record["time"].toString(), Qt::ISODateWithMs).toMSecsSinceEpoch();
}

// testsuite name -> its testcases, each "name|failure message" ("name|" when
// it passed, "name|error: message" for an error).
struct JUnitRead {
    // A suite gets a key only when its first testcase is met. A suite without testcases is
    // therefore absent, and value() gives an empty list for it, which the interruption test relies
    // on.
    QMap<QString, QStringList> suites;
    // Empty when the file was opened and is well-formed XML to its end. The tests compare it with
    // an empty string before they trust the suites.
    QString error;
};

// Walks the XML once and remembers the latest testsuite, so each testcase is filed under the suite
// that encloses it.
JUnitRead readJUnit(const QString &path)
{
    JUnitRead read;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        read.error = file.errorString();
        return read;
    }
    QXmlStreamReader xml(&file);
    QString suite;
    // atEnd() also turns true on a parse error, so a damaged report ends the loop and is told
    // apart afterwards by hasError().
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto attributes = xml.attributes();
        if (xml.name() == u"testsuite")
            suite = attributes.value("name").toString();
        else if (xml.name() == u"testcase")
            read.suites[suite].append(attributes.value("name").toString() + u'|');
        else if (xml.name() == u"failure")
            read.suites[suite].last() += attributes.value("message").toString();
        else if (xml.name() == u"error")
            read.suites[suite].last() += QStringLiteral("error: ") + attributes.value("message").toString();
    }
    // A report cut off before its closing tag ends up here too, so an empty error also shows that
    // the document was complete.
    if (xml.hasError())
        read.error = xml.errorString();
    return read;
}

// The properties of each testsuite: suite name -> "name=value" in order.
QMap<QString, QStringList> junitProperties(const QString &path)
{
    // A file that cannot be opened gives an empty map, which the caller notices by the number of
    // suites.
    QMap<QString, QStringList> properties;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return properties;
    QXmlStreamReader xml(&file);
    QString suite;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        // Property elements are filed under the latest testsuite in document order. The order
        // within a suite is kept, since the caller compares by position.
        if (xml.name() == u"testsuite")
            suite = xml.attributes().value("name").toString();
        else if (xml.name() == u"property")
            properties[suite].append(xml.attributes().value("name").toString() + u'=' + xml.attributes().value("value").toString());
    }
    return properties;
}

// An exit code of -1 with empty texts stands for a program that could not be started or did not
// finish in time.
struct Reading {
    int exitCode = -1;
    QString out;
    QString err;
};

// A reader from outside the project (prove, Python) run on a report.
Reading readWith(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    // False both after 15 seconds and when the program could not be started, for instance because
    // it is not installed. The default Reading then fails the caller's checks on exit code or
    // content.
    if (!process.waitForFinished(15000)) {
        process.kill();
        return {};
    }
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

}

// Qt Test calls the private slots in order and runs a test once for each row of the slot with the
// same name and _data. The shared reader keeps its state from test to test, so its byte counter
// grows and must be compared by difference.
class SendScriptTest : public QObject
{
    Q_OBJECT

private slots:
    // Each expect form passing and failing on the reader, one line on
    // standard output per request as before, a failed expectation named on
    // standard error by its request's line.
    void scriptLines_data()
    {
        // The values of a row must match these columns in number, order and type. Scripts are
        // wrapped in QByteArray because Qt Test stores a bare literal as a QString, which fits the
        // text columns but not this one.
        QTest::addColumn<Reader>("reader");
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::addColumn<int>("exitCode");
        // The line printed for status 01. The leading space belongs to the output and must stay
        // for the comparison to hold.
        const QString status01 = QStringLiteral(" No Token Found (01)\n");
        QTest::newRow("bytes, exact, pass") << Reader::Good << QByteArray("0800030140\nexpect 010900030140004AB5\n")
                                            << goodReply << "" << 0;
        QTest::newRow("bytes, exact, fail")
            << Reader::Good << QByteArray("0800030140\nexpect 01 09 00 03 01 40 00 4A B6\n") << goodReply
            << "line 1: expected 01 09 00 03 01 40 00 4A B6, got 010900030140004AB5\n" << 1;
        // XX in either case stands for one byte and * for the rest. Here XX takes 00, xx takes 40
        // and * takes 00 4A B5.
        QTest::newRow("wildcards, pass") << Reader::Good << QByteArray("0800030140\nexpect 0109XX0301xx*\n") << goodReply << ""
                                         << 0;
        // The fourth byte of the reply is 03, so the 04 after the wildcard does not match.
        QTest::newRow("wildcards, fail")
            << Reader::Good << QByteArray("0800030140\nexpect 0109XX04*\n") << goodReply
            << "line 1: expected 0109XX04*, got 010900030140004AB5\n" << 1;
        // An expectation replaces the default judgement: a status reply that was asked for passes
        // and the exit status is 0.
        QTest::newRow("status, pass on a status reply")
            << Reader::Status01 << QByteArray("0800030140\nexpect status 01\n") << status01 << "" << 0;
        QTest::newRow("status, fail")
            << Reader::Good << QByteArray("\n0800030140\nexpect status 01\n") << goodReply
            << "line 2: expected status 01, got 010900030140004AB5\n" << 1;
        QTest::newRow("kind, pass") << Reader::BadLrc << QByteArray("0800030140\nexpect bad-checksum\n")
                                    << " Bad Checksum\n" << "" << 0;
        QTest::newRow("kind, fail") << Reader::Device04 << QByteArray("0800030140\nexpect reply\n")
                                    << " Bad Device  - 04\n"
                                    << "line 1: expected reply, got  Bad Device  - 04\n" << 1;
        // A request the program refuses to send still has an outcome that can be expected.
        // Position 5 counts from 1 and includes the space: 0, 8, space, 0, G.
        QTest::newRow("refused request expected") << Reader::Good << QByteArray("08 0G\nexpect refused\n")
                                                  << "Invalid request - bad character at position 5\n" << "" << 0;
        // Of the four expectations, "status 01" and "01*" hold, while "reply" and "02*" fail. This
        // shows that checking goes on after the first failure, and that "reply" does not cover a
        // status reply.
        QTest::newRow("every expect line must hold, each failure its own line")
            << Reader::Status01 << QByteArray("0800030140\nexpect status 01\nexpect reply\nexpect 01*\nexpect 02*\n")
            << status01 << "line 1: expected reply, got  No Token Found (01)\nline 1: expected 02*, got  No Token Found (01)\n"
            << 1;
        // With no expectation the status reply still makes the exit status 1, but nothing goes to
        // standard error, as no line of the script was contradicted.
        QTest::newRow("without expect lines, a status reply fails quietly as before")
            << Reader::Status01 << QByteArray("0800030140\n") << status01 << "" << 1;
        // Both requests get status 01 and both expect it, so the exit status of the whole batch is
        // 0 and each reply still prints its line.
        QTest::newRow("expected status replies pass the batch")
            << Reader::Status01 << QByteArray("0800030140\nexpect status 01\n0800030140\nexpect status 01\n")
            << status01 + status01 << "" << 0;
        QTest::newRow("notes and pauses print nothing")
            << Reader::Good << QByteArray("note start\n0800030140\npause 1\nnote end\n") << goodReply << "" << 0;
    }

    void scriptLines()
    {
        QFETCH(Reader, reader);
        QFETCH(QByteArray, script);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QFETCH(int, exitCode);
        // A new reader for each row, so the behaviour of one row cannot carry over to the next.
        // Both runs below use it, one after the other.
        SimulatedReader sim(behaviourOf(reader));
        QVERIFY(sim.listen());
        // Once from standard input as it comes, once read whole from a file.
        const QString path = m_dir.filePath(QStringLiteral("script"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(script);
        // Closing writes out what QFile still holds in its buffer; the program, being another
        // process, would otherwise read a short script.
        file.close();
        // An empty argument list marks the run from standard input, and only that run is given the
        // script as input. Both ways must give the same output, errors and exit status.
        for (const QStringList &how : {QStringList(), QStringList{"--script", path}}) {
            const Run run = runSend(QStringList{"--port", sim.portName()} + how, how.isEmpty() ? script : QByteArray());
            QCOMPARE(run.out, out);
            QCOMPARE(run.err, err);
            QCOMPARE(run.exitCode, exitCode);
        }
    }

    // A mistake in a script file is found before anything is sent; on
    // standard input when its line is reached.
    void usageErrorsNameTheLine_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("answeredFirst");  // outcome lines before the error, from standard input
        QTest::newRow("expect with nothing before it")
            << QByteArray("# check\nexpect reply\n0800030140\n") << "line 2: expect with no request just before it" << 0;
        QTest::newRow("unknown word on the last line")
            << QByteArray("0800030140\n0800030140\nexpct reply\n") << "line 3: unknown word \"expct\"" << 2;
        // Positions count from 1 across the whole line, not from the start of the pattern: "expect
        // " takes 1 to 7, the digits 0109 take 8 to 11, and the lone X is at 12.
        QTest::newRow("bad wildcard")
            << QByteArray("0800030140\nexpect 0109X*\n") << "line 2: expect: bad wildcard at position 12" << 1;
        QTest::newRow("pause without a time")
            << QByteArray("0800030140\npause soon\n") << "line 2: pause takes a time in milliseconds, as in pause 250" << 1;
    }

    void usageErrorsNameTheLine()
    {
        QFETCH(QByteArray, script);
        QFETCH(QString, error);
        QFETCH(int, answeredFirst);
        const QString path = m_dir.filePath(QStringLiteral("bad-script"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(script);
        file.close();

        // The reader is shared and its counter holds the bytes of earlier tests as well, so only
        // the difference means something.
        qint64 before = m_reader.bytesReceived();
        const Run fromFile = runSend({"--port", m_reader.portName(), "--script", path});
        QCOMPARE(fromFile.exitCode, 2);
        // With a script file the message names the file before the line; from standard input,
        // below, there is only the line.
        QCOMPARE(fromFile.err, QStringLiteral("q7265-send: %1: %2\n").arg(path, error));
        QCOMPARE(fromFile.out, QString());
        // An unchanged counter shows that the script was checked to its end before the first byte
        // was sent, even where the mistake is on the last line.
        QCOMPARE(m_reader.bytesReceived(), before);

        before = m_reader.bytesReceived();
        const Run streamed = runSend({"--port", m_reader.portName()}, script);
        QCOMPARE(streamed.exitCode, 2);
        QCOMPARE(streamed.err, QStringLiteral("q7265-send: %1\n").arg(error));
        QCOMPARE(streamed.out, goodReply.repeated(answeredFirst));
        // A request typed as five bytes reaches the reader as eight. With two requests before the
        // mistake the counter must have grown by 16, with none by 0.
        QCOMPARE(m_reader.bytesReceived() - before, 8 * answeredFirst);
    }

    // An executable script whose first line names the program.
    void scriptAsAProgram()
    {
        const QString path = m_dir.filePath(QStringLiteral("check"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The kernel starts the program named after #! with "--script" and the path of this file,
        // and then the caller's own arguments. The first line begins with # and so must also pass
        // as a comment when the program reads the file back as a script.
        file.write("#!" SEND_PROGRAM " --script\n0800030140\nexpect status 00\n");
        // The file must be closed before it is run: its content has to be on disk, and Linux
        // refuses to execute a file that is still open for writing.
        file.close();
        // Adds the owner's execute right to the rights the file already has, since a newly written
        // file has none.
        QVERIFY(file.setPermissions(file.permissions() | QFileDevice::ExeOwner));
        // The path as the last argument makes the script itself the program to start, so the way
        // through its first line is what is tested. No --script is passed here.
        const Run run = runSend({"--port", m_reader.portName()}, {}, false, {}, {}, path);
        QCOMPARE(run.err, QString());
        QCOMPARE(run.out, goodReply);
        QCOMPARE(run.exitCode, 0);
    }

    // The records a script gives: its notes, each request's round,
    // expectations and verdict.
    void jsonRecordsOfAScript()
    {
        const Run run = runSend({"--port", m_reader.portName(), "--json", "--repeat", "2"},
                                "note rack 1\n0800030140\nexpect status 00\nexpect reply\n0800040140\nexpect reply\n0800030140\n");
        QCOMPARE(run.exitCode, 1);
        const QList<QJsonObject> records = jsonLines(run.out);
        // One note and three requests make four records a round, eight for two rounds.
        QCOMPARE(records.size(), 8);
        QStringList seen;
        for (const QJsonObject &record : records) {
            const QString kind = record["kind"].toString();
            if (kind == u"note") {
                QCOMPARE(record["note"].toString(), QStringLiteral("rack 1"));
                QCOMPARE(record["port"].toString(), m_reader.portName());
                seen.append(QStringLiteral("note %1/%2").arg(record["line"].toInt()).arg(record["round"].toInt()));
                continue;
            }
            QStringList expected;
            for (const QJsonValue &expect : record["expect"].toArray())
                expected.append(expect.toString());
            // Packs a record into "line/round kind [expectations] verdict", so that a whole run
            // compares as one list and a mismatch is easy to read. A missing verdict is spelled
            // null to keep it apart from an empty string.
            seen.append(QStringLiteral("%1/%2 %3 [%4] %5")
                            .arg(record["line"].toInt())
                            .arg(record["round"].toInt())
                            .arg(kind, expected.join(u','), record["verdict"].isNull() ? "null" : record["verdict"].toString()));
        }
        // Lines are counted over the whole script, expect lines included, so the requests are on
        // 2, 5 and 7. The last has no expectation and therefore a null verdict, although its reply
        // was good.
        const QStringList round1{"note 1/1", "2/1 reply [status 00,reply] pass", "5/1 status [reply] fail",
                                 "7/1 reply [] null"};
        QStringList round2 = round1;
        // The second round must differ in its round number only. In these strings the slash stands
        // just before the round, so the replacement leaves the line numbers alone.
        round2.replaceInStrings(QStringLiteral("/1"), QStringLiteral("/2"));
        QCOMPARE(seen, round1 + round2);
    }

    // Pauses and the interval between starts, by the records' start times.
    void timing_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("leastApart");
        // The pause lies between the two requests, so the second may start 300 ms after the first
        // at the earliest.
        QTest::newRow("pause before the next request")
            << QStringList() << QByteArray("0800030140\npause 300\n0800030140\n") << 2 << 300;
        // One request in three rounds, with starts due at about 0, 150 and 300 ms. The interval
        // holds across rounds and not just within one.
        QTest::newRow("interval between starts, with rounds")
            << QStringList{"--interval", "150", "--repeat", "3"} << QByteArray("0800030140\n") << 3 << 150;
        // Starts fall due at 0, 100, 200, 300 and 400 ms, which makes five; the next would be at
        // 500 ms, after the 450 ms are over.
        QTest::newRow("duration: rounds until the time is up")
            << QStringList{"--interval", "100", "--duration", "0.45"} << QByteArray("0800030140\n") << 5 << 100;
    }

    void timing()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, script);
        QFETCH(int, requests);
        QFETCH(int, leastApart);
        const Run run = runSend(QStringList{"--port", m_reader.portName(), "--json"} + arguments, script);
        QCOMPARE(run.exitCode, 0);
        const QList<QJsonObject> records = jsonLines(run.out);
        QCOMPARE(records.size(), requests);
        // Gaps are checked from below only, so a busy machine that starts a request late does not
        // fail this check. The first record has no predecessor, hence the loop from 1.
        for (qsizetype i = 1; i < records.size(); ++i)
            QVERIFY2(msOf(records[i]) - msOf(records[i - 1]) >= leastApart,
                     qPrintable(QStringLiteral("%1 ms apart").arg(msOf(records[i]) - msOf(records[i - 1]))));
    }

    void stopOnFail()
    {
        const Run run = runSend({"--port", m_reader.portName(), "--stop-on-fail", "--repeat", "5"},
                                "0800030140\n0800030140\nexpect status 07\n0800030140\n");
        // The first request passes, the second fails its expectation, and then neither the third
        // request nor the four further rounds are run. That leaves two lines of output.
        QCOMPARE(run.out, goodReply + goodReply);
        QCOMPARE(run.exitCode, 1);
    }

    // Four ports at once: a good reader, a slow one, a dead one and one that
    // does not exist. None holds up another; each line names its port; the
    // exit status is the worst; the summary and the report cover each port.
    void manyPorts()
    {
        // The gaps stretch a nine-byte reply to more than 300 ms, long enough for the good reader
        // to finish both its requests first.
        SimulatedReader slow(behaving([](SimBehaviour &b) { b.byteGap = 40ms; }));
        SimulatedReader dead(behaving([](SimBehaviour &b) { b.silent = true; }));
        QVERIFY(slow.listen());
        QVERIFY(dead.listen());
        // Nothing is created under this name, so opening it fails with the system's own error
        // text.
        const QString missing = m_dir.filePath(QStringLiteral("no-such-port"));
        const QString portsFile = m_dir.filePath(QStringLiteral("ports"));
        QFile ports(portsFile);
        QVERIFY(ports.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The comment and the empty line check that the list of ports skips both. Names are
        // written in the local encoding, like other file names.
        ports.write(("# the rack\n" + slow.portName() + "\n\n" + dead.portName() + "\n").toLocal8Bit());
        ports.close();
        const QString report = m_dir.filePath(QStringLiteral("report.xml"));

        // The missing port comes after --ports on the command line, yet is listed before the ports
        // of the file in the summary. The order of the arguments is chosen to show this.
        const Run run = runSend({"--port", m_reader.portName(), "--ports", portsFile, "--port", missing, "--summary",
                                 "--junit", report},
                                "0800030140\nexpect reply\n0800030140\n");
        // A port that could not be opened gives 2, which outweighs the 1 of the dead reader's
        // failed requests.
        QCOMPARE(run.exitCode, 2);
        const QString good = m_reader.portName() + u'\t' + goodReply;
        const QString slowLine = slow.portName() + u'\t' + goodReply;
        const QString deadLine = dead.portName() + QStringLiteral("\tTimeout - No response\n");
        // In each port's order; the good reader's both lines before the slow
        // one's first (9 bytes 40 ms apart), the dead one's last.
        QCOMPARE(run.out, good + good + slowLine + slowLine + deadLine + deadLine);

        QStringList err = run.err.split(u'\n', Qt::SkipEmptyParts);
        // One open error, one failed expectation, a summary line for each of the four ports, the
        // total and the run line make eight. The size is checked first because the lines below are
        // taken by index.
        QVERIFY2(err.size() == 8, qPrintable(run.err));
        QCOMPARE(err[0], QStringLiteral("q7265-send: cannot open %1: No such file or directory").arg(missing));
        // The dead port fails twice but is named here once: its second request has no expect line,
        // so its failure shows only on standard output, in the counts and in the report.
        QCOMPARE(err[1], dead.portName() + QStringLiteral("\tline 1: expected reply, got Timeout - No response"));
        // Only the start is compared, as the measured times that follow differ from run to run.
        QVERIFY2(err[2].startsWith(m_reader.portName() + QStringLiteral(": 2 requests, 2 passed, 0 failed; reply 2; ms min ")),
                 qPrintable(err[2]));
        // The ports of --port first, then those of --ports.
        QCOMPARE(err[3], missing + QStringLiteral(": 0 requests, 0 passed, 0 failed"));
        QVERIFY2(err[4].startsWith(slow.portName() + QStringLiteral(": 2 requests, 2 passed, 0 failed; reply 2;")),
                 qPrintable(err[4]));
        QVERIFY2(err[5].startsWith(dead.portName() + QStringLiteral(": 2 requests, 0 passed, 2 failed; timeout 2;")),
                 qPrintable(err[5]));
        // The missing port counts among the four ports but adds no requests: three ports with two
        // each give six.
        QVERIFY2(err[6].startsWith(QStringLiteral("all 4 ports: 6 requests, 4 passed, 2 failed; reply 4, timeout 2;")),
                 qPrintable(err[6]));
        QVERIFY2(err[7].startsWith(QStringLiteral("run ")) && err[7].contains(QStringLiteral(", q7265-send ")),
                 qPrintable(err[7]));

        const JUnitRead junit = readJUnit(report);
        QCOMPARE(junit.error, QString());
        const QStringList passed{"line 1: 0800030140|", "line 3: 0800030140|"};
        QCOMPARE(junit.suites.value(m_reader.portName()), passed);
        QCOMPARE(junit.suites.value(slow.portName()), passed);
        // The second text is the default judgement put into words: with no expect line, a
        // status-00 reply is what the request needs to pass.
        QCOMPARE(junit.suites.value(dead.portName()),
                 (QStringList{"line 1: 0800030140|expected reply, got Timeout - No response",
                              "line 3: 0800030140|expected a status-00 reply, got Timeout - No response"}));
        // A port that never opened has no requests to list, so its suite holds one testcase for
        // the opening itself, marked as an error and not as a failure.
        QCOMPARE(junit.suites.value(missing),
                 (QStringList{QStringLiteral("open %1|error: cannot open %1: No such file or directory").arg(missing)}));
    }

    void summaryAsJsonRecords()
    {
        SimulatedReader other(behaving([](SimBehaviour &b) { b.status = 0x01; }));
        QVERIFY(other.listen());
        const Run run = runSend({"--port", m_reader.portName(), "--port", other.portName(), "--json", "--summary"},
                                "0800030140\n0800030140\n");
        // With --json the summary goes to standard output as records, and standard error stays
        // empty even though two requests fail.
        QCOMPARE(run.err, QString());
        const QList<QJsonObject> records = jsonLines(run.out);
        // Two requests on each of two ports, then one summary for each port and one for both
        // together.
        QCOMPARE(records.size(), 4 + 3);
        const QJsonObject all = records.last();
        QCOMPARE(all["kind"].toString(), QStringLiteral("summary"));
        // A null port marks the total and tells it apart from the summaries of single ports.
        QVERIFY(all["port"].isNull());
        QCOMPARE(all["ports"].toInt(), 2);
        QCOMPARE(all["requests"].toInt(), 4);
        QCOMPARE(all["passed"].toInt(), 2);
        QCOMPARE(all["kinds"].toObject(), (QJsonObject{{"reply", 2}, {"status", 2}}));
        // The times themselves cannot be foretold, so only their order is checked: min, median,
        // p95, max.
        const QJsonObject ms = all["ms"].toObject();
        QVERIFY(ms["min"].toDouble() <= ms["median"].toDouble() && ms["median"].toDouble() <= ms["p95"].toDouble()
                && ms["p95"].toDouble() <= ms["max"].toDouble());
        // The summaries follow the order of the --port arguments, after the four request records.
        // How those four are ordered between the ports is not checked.
        QCOMPARE(records[4]["port"].toString(), m_reader.portName());
        QCOMPARE(records[5]["port"].toString(), other.portName());
        QCOMPARE(records[5]["failed"].toInt(), 2);
    }

    // A script on two readers behind real ser2net, one raw and one RFC 2217,
    // both on one host with one connection at a time allowed.
    void throughSer2net()
    {
        SimulatedReader second;
        QVERIFY(second.listen());
        // Each relay sits on the terminal of one reader. Declared after the reader it serves, it
        // is also destroyed before it.
        Ser2NetRelay raw(m_reader.terminalPath(), Ser2NetRelay::Kind::Raw);
        Ser2NetRelay telnet(second.terminalPath(), Ser2NetRelay::Kind::Rfc2217);
        QVERIFY2(raw.start(), qPrintable(raw.errorString()));
        QVERIFY2(telnet.start(), qPrintable(telnet.errorString()));
        const QString report = m_dir.filePath(QStringLiteral("ser2net.xml"));
        // Both relays share a host, so with one connection at a time the second port must still
        // get its turn and complete both rounds.
        const Run run = runSend({"--port", raw.url(), "--port", telnet.url(), "--connects-per-host", "1", "--repeat", "2",
                                 "--junit", report},
                                "0800030140\nexpect 0109000301XX*\nexpect status 00\n0800040140\nexpect status 0E\n");
        QCOMPARE(run.err, QString());
        QCOMPARE(run.exitCode, 0);
        for (const QString &url : {raw.url(), telnet.url()}) {
            QStringList lines;
            for (const QString &line : run.out.split(u'\n', Qt::SkipEmptyParts)) {
                // The lines of the two ports may be mixed, so each port's own are picked out by
                // URL and tab before their order is compared.
                if (line.startsWith(url + u'\t'))
                    lines.append(line.sliced(url.size() + 1));
            }
            // The second line is a status that the script asks for with "expect status 0E", which
            // is why the run can end with 0.
            const QStringList round{"010900030140004AB5", " Device ID Invalid (0E)"};
            QCOMPARE(lines, round + round);
        }
        const JUnitRead junit = readJUnit(report);
        QCOMPARE(junit.error, QString());
        // With --repeat the testcase names carry the round, since the same line would otherwise
        // appear twice under one name.
        QCOMPARE(junit.suites.value(telnet.url()),
                 (QStringList{"line 1: 0800030140, round 1|", "line 4: 0800040140, round 1|", "line 1: 0800030140, round 2|",
                              "line 4: 0800040140, round 2|"}));
    }

    // Ctrl-C, SIGTERM, or SIGHUP from a closed terminal during a long run:
    // the exchange waiting on a silent reader is called off, not reported,
    // and the summary and report still come. Until then the report of the
    // run before stands whole.
    void interruptedRunStillReports_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("Ctrl-C") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP: the terminal closed") << int(SIGHUP);
    }

    void interruptedRunStillReports()
    {
        QFETCH(int, signal);
        SimulatedReader silent(behaving([](SimBehaviour &b) { b.silent = true; }));
        QVERIFY(silent.listen());
        const QString report = m_dir.filePath(QStringLiteral("interrupted.xml"));
        const QByteArray before = "<testsuites name=\"the run before\"/>\n";
        {
            // The inner block closes the file, and so writes it out, before the program starts.
            QFile old(report);
            QVERIFY(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
            old.write(before);
        }
        // Started directly, since the test has to look at the files and send a signal while the
        // program is still running.
        QProcess process;
        // A duration of 60 seconds is far longer than the waits below, so an end within them comes
        // from the signal and not from the time running out.
        process.start(QStringLiteral(SEND_PROGRAM), {"--port", m_reader.portName(), "--port", silent.portName(),
                                                     "--duration", "60", "--interval", "50", "--summary", "--junit",
                                                     report, "0800030140"});
        QVERIFY(process.waitForStarted());
        // The first output, which comes from the good reader, shows that the run is under way. A
        // signal sent earlier might meet a program that is still starting up.
        QTRY_VERIFY(process.bytesAvailable() > 0 || process.canReadLine());
        QTest::qWait(100);
        {
            // In the middle of the run the file must still hold the old bytes exactly: neither
            // emptied at the start nor partly overwritten.
            QFile old(report);
            QVERIFY(old.open(QIODevice::ReadOnly));
            QCOMPARE(old.readAll(), before);
        }
        ::kill(pid_t(process.processId()), signal);
        // Setting up the spy after the signal loses nothing, because QProcess reports the end from
        // the event loop, which does not run again before wait().
        QSignalSpy finished(&process, &QProcess::finished);
        QVERIFY(finished.wait(10000));
        // A normal exit shows that the program handled the signal and ended by itself; a process
        // killed by the signal would count as crashed.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        // The shell's convention for an end by signal: 130 for SIGINT, 143 for SIGTERM and 129 for
        // SIGHUP.
        QCOMPARE(process.exitCode(), 128 + signal);
        const QString err = QString::fromLocal8Bit(process.readAllStandardError());
        // The request that was waiting when the signal came is not counted at all, neither as
        // failed nor as timed out.
        QVERIFY2(err.contains(silent.portName() + QStringLiteral(": 0 requests, 0 passed, 0 failed\n")), qPrintable(err));
        QVERIFY2(err.contains(QStringLiteral("all 2 ports: ")), qPrintable(err));
        const JUnitRead junit = readJUnit(report);
        QCOMPARE(junit.error, QString());
        QVERIFY(!junit.suites.value(m_reader.portName()).isEmpty());
        // Holds whether the report has an empty suite for this port or none, as the reader of the
        // report gives an empty list for both.
        QVERIFY(junit.suites.value(silent.portName()).isEmpty());
    }

    // A run whose time was up before the port came (it appears after the
    // run's duration, within --wait-port) sent nothing: it fails and says so.
    void runThatRanNothingFails()
    {
        const QString device = m_dir.filePath(QStringLiteral("late-reader"));
        SimulatedReader late;
        // Fires while runSend waits. The 0.2 seconds of the run are over by then, but the 10
        // seconds of --wait-port are not, so the port is found and opened too late for a request.
        QTimer::singleShot(600, &late, [&] { late.listen(device); });
        const QString report = m_dir.filePath(QStringLiteral("nothing.xml"));
        const Run run = runSend({"--port", device, "--wait-port", "10", "--duration", "0.2", "--junit", report, "0800030140"});
        QCOMPARE(run.out, QString());
        QCOMPARE(run.err, QStringLiteral("q7265-send: no request was run\n"));
        // No request failed here, and yet the status is not 0: a run without a single request must
        // not look like a pass.
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(late.bytesReceived(), 0);
    }

    // A serial port that vanishes mid-run, with no interval between
    // requests: the port errors that follow come further and further apart
    // instead of hundreds a second.
    void vanishedPortBacksOff()
    {
        // Held by pointer so that the reader can be destroyed while the program is still using its
        // port.
        auto reader = std::make_unique<SimulatedReader>();
        QVERIFY(reader->listen(m_dir.filePath(QStringLiteral("vanishing"))));
        const QString name = reader->portName();
        // The link goes with it: its terminal's number may soon be another
        // program's.
        QTimer::singleShot(300, this, [&] {
            // The reader is closed first and its name removed after. Both are captured by
            // reference, which works because the run is to last 1.5 seconds and the timer fires
            // after 0.3.
            reader.reset();
            QFile::remove(name);
        });
        const Run run = runSend({"--port", name, "--json", "--interval", "0", "--duration", "1.5", "0800030140"});
        int portErrors = 0;
        qint64 previous = 0, widest = 0;
        for (const QJsonObject &record : jsonLines(run.out)) {
            // Replies from before the port vanished, and other outcomes, do not count towards the
            // spacing of the errors.
            if (record["kind"].toString() != u"port-error")
                continue;
            // The first port error has no predecessor, so a gap is taken from the second one on.
            if (portErrors++ > 0)
                widest = std::max(widest, msOf(record) - previous);
            previous = msOf(record);
        }
        // About 1.2 seconds remain after the port is gone. At hundreds of errors a second there
        // would be far more than 20, while at least two are needed to measure a gap.
        QVERIFY2(portErrors >= 2 && portErrors <= 20, qPrintable(QString::number(portErrors)));
        // Some gap must have grown to 300 ms, which shows that the waits lengthen; a small count
        // alone would not.
        QVERIFY2(widest >= 300, qPrintable(QString::number(widest)));
        QCOMPARE(run.exitCode, 1);
    }

    // 600 readers under a limit of descriptors: with room under the hard
    // limit the program takes it and every port runs; with none (a port
    // takes one, so fewer than 600), the ports left without a descriptor say
    // so, and the report still holds every result decided, one suite a port.
    void sixHundredPorts_data()
    {
        QTest::addColumn<int>("hardLimit");
        QTest::newRow("soft limit 1024, hard 4096: raised, every port runs") << 4096;
        QTest::newRow("hard limit 512: some ports without a descriptor") << 512;
    }

    void sixHundredPorts()
    {
        QFETCH(int, hardLimit);
#ifdef __SANITIZE_ADDRESS__
        // The sanitizers' runtime takes descriptors of its own to check
        // memory; with none left it reports faults that are not there.
        if (hardLimit <= 1024)
            QSKIP("no descriptor is left for the sanitizers' own checks");
#endif
        constexpr int count = 600;
        rlimit own{};
        QVERIFY(::getrlimit(RLIMIT_NOFILE, &own) == 0);
        // The simulated readers live in this process and need descriptors of their own. The test
        // asks for 4 * 600 + 100 = 2500 and is skipped where the hard limit is lower.
        if (own.rlim_max < 4 * count + 100)
            QSKIP("this process may not hold descriptors for 600 simulated readers");
        // A process may raise its soft limit up to its hard one without special rights, so only
        // the soft limit changes here.
        const rlimit raised{own.rlim_max, own.rlim_max};
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &raised) == 0);
        std::vector<std::unique_ptr<SimulatedReader>> readers;
        const QString portsFile = m_dir.filePath(QStringLiteral("600-ports"));
        QFile ports(portsFile);
        QVERIFY(ports.open(QIODevice::WriteOnly | QIODevice::Truncate));
        for (int i = 0; i < count; ++i) {
            readers.push_back(std::make_unique<SimulatedReader>());
            QVERIFY(readers.back()->listen());
            ports.write(readers.back()->portName().toLocal8Bit() + '\n');
        }
        ports.close();
        const QString report = m_dir.filePath(QStringLiteral("600.xml"));
        const Run run = runSend({"--ports", portsFile, "--junit", report}, "0800030140\n", false, [hardLimit] {
            // Applies to the started program, not to the test, which still needs its many
            // descriptors. A hard limit of 4096 gives a soft one of 1024 that the program can
            // raise; 512 gives 512 for both and leaves no room.
            const rlimit limit{rlim_t(std::min(1024, hardLimit)), rlim_t(hardLimit)};
            ::setrlimit(RLIMIT_NOFILE, &limit);
        });
        ::setrlimit(RLIMIT_NOFILE, &own);
        // Each port gets one request, so each newline on standard output is one port that was
        // answered.
        const int answered = int(run.out.count(u'\n'));
        const int refused = int(run.err.count(QStringLiteral(": too many open files\n")));
        // A lack of descriptors must be reported as such and not be taken for a port held by
        // another program.
        QVERIFY2(!run.err.contains(QStringLiteral("another program")), qPrintable(run.err.left(2000)));
        // Collects whatever else was printed, so that an unexpected message fails the test and is
        // shown.
        QStringList others;
        for (const QString &line : run.err.split(u'\n', Qt::SkipEmptyParts)) {
            if (!line.endsWith(QStringLiteral(": too many open files")))
                others.append(line);
        }
        QVERIFY2(others.isEmpty(), qPrintable(others.join(u'\n').left(2000)));
        // Each port must be accounted for exactly once, either by an answer or by an error. How
        // many fall on which side under the low limit is left open.
        QCOMPARE(answered + refused, count);
        QCOMPARE(run.exitCode, refused ? 2 : 0);
        if (hardLimit > 1024)
            QCOMPARE(refused, 0);
        else
            QVERIFY(refused > 0 && answered > 0);
        const JUnitRead junit = readJUnit(report);
        QCOMPARE(junit.error, QString());
        // Ports that were not opened have their suite in the report as well.
        QCOMPARE(junit.suites.size(), count);
        int passed = 0, errors = 0;
        for (const QStringList &cases : junit.suites) {
            QCOMPARE(cases.size(), 1);
            // A comparison adds 1 or 0, so the two sums count the passed and the refused ports and
            // can be held against the program's output.
            passed += cases[0] == u"line 1: 0800030140|";
            errors += cases[0].contains(QStringLiteral("|error: cannot open ")) && cases[0].endsWith(u"too many open files");
        }
        QCOMPARE(passed, answered);
        QCOMPARE(errors, refused);
    }

    // A production run on two units and a port that is missing, into all
    // four reports at once: each read back by a reader from outside, and
    // each carrying who and where.
    void productionReports()
    {
        SimulatedReader second;
        QVERIFY(second.listen());
        const QString missing = m_dir.filePath(QStringLiteral("missing-fixture"));
        const QString portsFile = m_dir.filePath(QStringLiteral("units.txt"));
        QFile ports(portsFile);
        QVERIFY(ports.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // A tab, three spaces and a single space separate port and unit, to show that each of them
        // is accepted.
        ports.write(QStringLiteral("# fixture 2\n%1\tSN-0001\n%2   SN-0002\n%3 SN-0003\n")
                        .arg(m_reader.portName(), second.portName(), missing)
                        .toLocal8Bit());
        ports.close();
        const QString script = QStringLiteral(TEST_DATA "/data/production.q7265");
        QFile scriptFile(script);
        QVERIFY(scriptFile.open(QIODevice::ReadOnly));
        // Computed from the script's bytes independently of the program, to compare with the
        // checksum it writes into its reports.
        const QString sha256 = QString::fromLatin1(QCryptographicHash::hash(scriptFile.readAll(), QCryptographicHash::Sha256).toHex());
        const QString junit = m_dir.filePath(QStringLiteral("line.xml"));
        const QString tap = m_dir.filePath(QStringLiteral("line.tap"));
        const QString csv = m_dir.filePath(QStringLiteral("line.csv"));
        const QString ocp = m_dir.filePath(QStringLiteral("line.jsonl"));
        const Run run = runSend({"--ports", portsFile, "--script", script, "--station", "bench-7", "--operator", "ana",
                                 "--lot", "L-2026-51", "--slot", "3", "--junit", junit, "--report", "tap:" + tap,
                                 "--report", "csv:" + csv, "--report", "ocp:" + ocp, "--summary"});
        // The missing port decides the status, 2, over the failed request on each of the two
        // units.
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains(m_reader.portName() + QStringLiteral(": 2 requests, 1 passed, 1 failed; reply 1, status 1;")),
                 qPrintable(run.err));
        QVERIFY2(run.err.contains(QStringLiteral("; unit SN-0002\n")), qPrintable(run.err));
        QVERIFY2(run.err.contains(QStringLiteral(", station bench-7, operator ana, lot L-2026-51, slot 3, q7265-send ")),
                 qPrintable(run.err));

        // JUnit: the run and the unit as each testsuite's properties.
        const QMap<QString, QStringList> properties = junitProperties(junit);
        // The missing port has its suite and its properties too, so a unit that could not be
        // tested can still be traced.
        QCOMPARE(properties.size(), 3);
        QStringList runIds;
        const QStringList units{"SN-0001", "SN-0002", "SN-0003"};
        const QStringList names{m_reader.portName(), second.portName(), missing};
        for (qsizetype i = 0; i < names.size(); ++i) {
            const QStringList &suite = properties.value(names[i]);
            // Eight properties with known values, then the run's identifier and its start time,
            // which can only be checked loosely.
            QVERIFY2(suite.size() == 10, qPrintable(suite.join(u' ')));
            QCOMPARE(suite.mid(0, 7), (QStringList{"dut=" + units[i], "station=bench-7", "operator=ana", "lot=L-2026-51",
                                                   "slot=3", "version=" PROJECT_VERSION, "script=" + script}));
            QCOMPARE(suite[7], "script_sha256=" + sha256);
            runIds.append(suite[8]);
            QVERIFY(suite[9].startsWith(QStringLiteral("run_started=")));
        }
        // The identifier belongs to the run and not to the port, so the three suites must carry
        // the same one.
        QCOMPARE(runIds.count(runIds.first()), 3);

        // TAP 14, read by prove. The prove of Debian 12 knows TAP up to
        // version 13, whose grammar this report keeps to; it reads a copy
        // with that version line, the first line itself is checked here.
        QFile tapFile(tap);
        QVERIFY(tapFile.open(QIODevice::ReadOnly));
        QByteArray tapText = tapFile.readAll();
        QVERIFY(tapText.startsWith("TAP version 14\n"));
        const QString tap13 = m_dir.filePath(QStringLiteral("line13.tap"));
        QFile copy(tap13);
        QVERIFY(copy.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Both version lines are 14 characters long and only the first is replaced; the rest of
        // the report reaches prove unchanged.
        copy.write(tapText.replace(0, int(qstrlen("TAP version 14")), "TAP version 13"));
        copy.close();
        // With --exec cat, prove runs cat on the file and so reads the saved report as if a test
        // were printing it.
        const Reading proved = readWith(QStringLiteral("prove"), {"-v", "--exec", "cat", tap13});
        QVERIFY2(proved.out.contains(QStringLiteral("Failed 3/5 subtests")), qPrintable(proved.out));
        QVERIFY2(!proved.out.contains(QStringLiteral("Parse errors")), qPrintable(proved.out));
        QVERIFY2(proved.out.contains(QStringLiteral("message: \"expected status 00, got  Device ID Invalid (0E)\"")),
                 qPrintable(proved.out));
        QCOMPARE(proved.exitCode, 1);

        // CSV and OCP, by Python's own csv and json.
        const QString reader = QStringLiteral(TEST_DATA "/readreports.py");
        const Reading rows = readWith(QStringLiteral("python3"), {reader, "csv", csv});
        QCOMPARE(rows.err, QString());
        // The fields are port, unit, line, request, kind, verdict and text. The empty field at the
        // end is the one for measured values, which this script does not take.
        const QString row = QStringLiteral("row|%1|%2|%3|%4|%5|%6|%7|\n");
        QStringList expectedRows;
        for (qsizetype i = 0; i < 2; ++i) {
            expectedRows.append(row.arg(names[i], units[i], "4", "0800030140", "reply", "pass", "010900030140004AB5"));
            expectedRows.append(row.arg(names[i], units[i], "7", "0800040140", "status", "fail", " Device ID Invalid (0E)"));
        }
        QStringList readRows;
        for (const QString &line : rows.out.split(u'\n', Qt::SkipEmptyParts)) {
            // The line about the run as a whole is checked on the spot; the others are gathered to
            // be sorted.
            if (line.startsWith(QStringLiteral("run|")))
                QCOMPARE(line, "run|bench-7|ana|L-2026-51|3|" PROJECT_VERSION "|" + sha256);
            else
                readRows.append(line + u'\n');
        }
        // The ports run side by side, so the order of their rows may change from run to run.
        // Sorting both lists compares the content only.
        std::sort(readRows.begin(), readRows.end());
        // An opening that failed has no line and no request, so those two fields are empty.
        expectedRows.append(row.arg(missing, "SN-0003", "", "", "port-error", "fail",
                                    QStringLiteral("cannot open %1: No such file or directory").arg(missing)));
        std::sort(expectedRows.begin(), expectedRows.end());
        QCOMPARE(readRows, expectedRows);

        const Reading steps = readWith(QStringLiteral("python3"), {reader, "ocp", ocp});
        QCOMPARE(steps.err, QString());
        QStringList lines = steps.out.split(u'\n', Qt::SkipEmptyParts);
        // The schema, the start, five steps and the end.
        QVERIFY2(lines.size() == 8, qPrintable(steps.out));
        QCOMPARE(lines.first(), QStringLiteral("schema 2 0"));
        QVERIFY2(lines[1].startsWith(QStringLiteral("start q7265-send bench-7/")), qPrintable(lines[1]));
        QCOMPARE(lines.last(), QStringLiteral("end ERROR FAIL"));
        // Leaves out the two lines at the front and the one at the end, whose places are fixed.
        // The five steps in between come in no fixed order and are sorted.
        QStringList stepLines = lines.mid(2, 5);
        std::sort(stepLines.begin(), stepLines.end());
        QStringList expectedSteps{
            m_reader.portName() + QStringLiteral(" line 4: 0800030140|PASS|COMPLETE"),
            m_reader.portName() + QStringLiteral(" line 7: 0800040140|FAIL|COMPLETE"),
            second.portName() + QStringLiteral(" line 4: 0800030140|PASS|COMPLETE"),
            second.portName() + QStringLiteral(" line 7: 0800040140|FAIL|COMPLETE"),
            QStringLiteral("step|open %1|error port-error|ERROR").arg(missing),
        };
        // The first four still lack the prefix; the fifth was written with it.
        for (qsizetype i = 0; i < 4; ++i)
            expectedSteps[i] = QStringLiteral("step|") + expectedSteps[i];
        std::sort(expectedSteps.begin(), expectedSteps.end());
        QCOMPARE(stepLines, expectedSteps);

        // A report cut off before its end is told by the reader.
        QFile cut(ocp);
        QVERIFY(cut.open(QIODevice::ReadOnly));
        QByteArray whole = cut.readAll();
        cut.close();
        // Searching from the byte before the final newline finds the end of the last line but one,
        // and the + 1 keeps that newline. For "a\nb\n" the search starts at index 2, finds 1, and
        // "a\n" remains. The report then lacks just its last line.
        whole.truncate(whole.lastIndexOf('\n', whole.size() - 2) + 1);
        QVERIFY(cut.open(QIODevice::WriteOnly | QIODevice::Truncate));
        cut.write(whole);
        cut.close();
        QVERIFY(readWith(QStringLiteral("python3"), {reader, "ocp", ocp}).err.contains(QStringLiteral("no run end")));
    }

    // Values read from the reply against their limits, a capture sent
    // again: in the records, the summary, the CSV and OCP reports, and the exit
    // status with and without --marginal-fails.
    void measuredRun_data()
    {
        QTest::addColumn<bool>("marginalFails");
        QTest::newRow("a marginal value passes") << false;
        QTest::newRow("--marginal-fails") << true;
    }

    void measuredRun()
    {
        QFETCH(bool, marginalFails);
        const QString script = QStringLiteral(TEST_DATA "/data/measured.q7265");
        const QString ocp = m_dir.filePath(QStringLiteral("measured.jsonl"));
        const QString csv = m_dir.filePath(QStringLiteral("measured.csv"));
        QStringList arguments{"--port", m_reader.portName(), "--script", script, "--json", "--summary",
                              "--report", "ocp:" + ocp, "--report", "csv:" + csv};
        if (marginalFails)
            arguments.append(QStringLiteral("--marginal-fails"));
        const Run run = runSend(arguments);
        // The value 0 lies within 0..10 but outside 1..9, so it is marginal. By default that
        // passes without a word; with --marginal-fails it is reported and the exit status becomes
        // 1.
        QCOMPARE(run.err, marginalFails ? QStringLiteral("line 9: level = 0 dB, marginal: outside 1..9 within 0..10\n") : QString());
        QCOMPARE(run.exitCode, marginalFails ? 1 : 0);
        const QList<QJsonObject> records = jsonLines(run.out);
        // Two requests on one port and the summary. With a single port there is no separate total.
        QCOMPARE(records.size(), 3);
        const QJsonObject summary = records[2];
        QCOMPARE(summary["kind"].toString(), QStringLiteral("summary"));
        QCOMPARE(summary["passed"].toInt(), 1);
        // Marginal results are counted apart from passed ones. The option moves the same request
        // from marginal to failed, while passed stays at 1.
        QCOMPARE(summary["marginal"].toInt(), marginalFails ? 0 : 1);
        QCOMPARE(summary["failed"].toInt(), marginalFails ? 1 : 0);
        QCOMPARE(records[0]["verdict"].toString(), QStringLiteral("pass"));
        QCOMPARE(records[0]["captured"].toObject(), (QJsonObject{{"device", "0140"}}));
        const QJsonArray first = records[0]["measurements"].toArray();
        // The first value is a time in milliseconds that differs from run to run, so only its name
        // is checked here.
        QCOMPARE(first.size(), 2);
        QCOMPARE(first[0].toObject()["name"].toString(), QStringLiteral("ms"));
        // The last two bytes of the reply, 4A B5, read as one number with the high byte first:
        // 0x4A * 256 + 0xB5 = 18944 + 181 = 19125.
        QCOMPARE(first[1].toObject()["value"].toDouble(), 19125.0);
        QCOMPARE(first[1].toObject()["verdict"].toString(), QStringLiteral("pass"));
        QCOMPARE(records[1]["request"].toString(), QStringLiteral("0800030140"));
        QCOMPARE(records[1]["verdict"].toString(), marginalFails ? QStringLiteral("fail") : QStringLiteral("marginal"));
        // The measurement keeps its own verdict of marginal in both rows; the option changes only
        // the verdict of the request it belongs to.
        const QJsonObject level = records[1]["measurements"].toArray()[0].toObject();
        QCOMPARE(level, (QJsonObject{{"name", "level"}, {"value", 0}, {"unit", "dB"}, {"low", 0}, {"high", 10},
                                     {"marginal", QJsonArray{1, 9}}, {"verdict", "marginal"}}));
        // The record shows the pattern as written and, in brackets, with the capture filled in:
        // 01090003 followed by 0140 gives 010900030140.
        QCOMPARE(records[1]["expect"].toArray(), (QJsonArray{"01090003${device}* (010900030140*)"}));

        const Reading rows = readWith(QStringLiteral("python3"), {QStringLiteral(TEST_DATA "/readreports.py"), "csv", csv});
        QCOMPARE(rows.err, QString());
        // Drops the line about the run. With one port the rows stand in the order of the script,
        // so they are not sorted here.
        const QStringList csvRows = rows.out.split(u'\n', Qt::SkipEmptyParts).filter(QRegularExpression(QStringLiteral("^row\\|")));
        QCOMPARE(csvRows.size(), 2);
        // The time cannot be foretold, so the row is checked up to "ms=" and again from the unit
        // on.
        QVERIFY2(csvRows[0].contains(QStringLiteral("|4|0800030140|reply|pass|010900030140004AB5|ms="))
                     && csvRows[0].endsWith(QStringLiteral(" ms pass; lrc=19125 pass")),
                 qPrintable(csvRows[0]));
        QVERIFY2(csvRows[1].endsWith(QStringLiteral("|9|0800030140|reply|%1|010900030140004AB5|level=0 dB marginal")
                                         .arg(marginalFails ? "fail" : "marginal")),
                 qPrintable(csvRows[1]));
        const Reading steps = readWith(QStringLiteral("python3"), {QStringLiteral(TEST_DATA "/readreports.py"), "ocp", ocp});
        QCOMPARE(steps.err, QString());
        QVERIFY2(steps.out.contains(QStringLiteral("line 4: 0800030140|ms=")), qPrintable(steps.out));
        QVERIFY2(steps.out.contains(QStringLiteral("|lrc=19125|PASS|COMPLETE")), qPrintable(steps.out));
        QVERIFY2(steps.out.contains(QStringLiteral("line 9: 0800030140|level=0|")), qPrintable(steps.out));
    }

    void marginalInTheSummary()
    {
        // Bytes are counted from 0: byte 6 of 01 09 00 03 01 40 00 4A B5 is 00, which is inside
        // 0..10 and outside 1..9. Counted from 1 it would be 40, far beyond the limits.
        const Run run = runSend({"--port", m_reader.portName(), "--summary", "--repeat", "2"},
                                "0800030140\nmeasure level = bytes 6 in 0..10 marginal 1..9\n");
        QCOMPARE(run.exitCode, 0);
        // Marginal requests appear as their own number and not among the passed, though the run
        // still ends with 0.
        QVERIFY2(run.err.startsWith(m_reader.portName() + QStringLiteral(": 2 requests, 0 passed, 2 marginal, 0 failed;")),
                 qPrintable(run.err));
    }

    // --wait-port's tries go through the gate of --connects-per-host like
    // the first: ten TLS ports on one host whose server takes each
    // connection and hangs up mid-handshake, so that every port tries
    // again and again, never more than one connection at a time.
    void waitPortTriesKeepToTheGate()
    {
        std::vector<std::unique_ptr<QTcpServer>> servers;
        // Connections open now, the most open at one time, and the number taken in total.
        int open = 0, most = 0, accepted = 0;
        QStringList arguments;
        for (int i = 0; i < 10; ++i) {
            auto server = std::make_unique<QTcpServer>();
            QVERIFY(server->listen(QHostAddress::LocalHost));
            QTcpServer *raw = server.get();
            // The plain pointer is captured by value because the unique_ptr is moved into the list
            // later in the loop; the server it points to stays where it is.
            connect(raw, &QTcpServer::newConnection, this, [&, raw] {
                while (QTcpSocket *socket = raw->nextPendingConnection()) {
                    ++accepted;
                    most = std::max(most, ++open);
                    // Holding the connection for 50 ms before hanging up gives a second one time
                    // to overlap, so that a breach of the limit would show in the count.
                    QTimer::singleShot(50, socket, [socket] { socket->close(); });
                    // Counted down on disconnection, whichever side closed, so that a client
                    // giving up early does not leave the number too high.
                    connect(socket, &QTcpSocket::disconnected, socket, [&, socket] {
                        --open;
                        socket->deleteLater();
                    });
                }
            });
            arguments << "--port" << QStringLiteral("tls://127.0.0.1:%1").arg(raw->serverPort());
            servers.push_back(std::move(server));
        }
        const Run run = runSend(arguments + QStringList{"--connects-per-host", "1", "--wait-port", "2", "0800030140"});
        QCOMPARE(run.exitCode, 2);
        // Ten ports make ten first tries, so more than 20 connections show that ports tried again.
        // At 50 ms each, one at a time, about 40 fit into the two seconds.
        QVERIFY2(accepted > 20, qPrintable(QString::number(accepted)));
        // Exactly 1: connections did come in, and no two of them were open together on any of the
        // ten servers.
        QCOMPARE(most, 1);
        QVERIFY2(run.err.contains(QStringLiteral(": connection closed")), qPrintable(run.err));
    }

    // Progress on standard error only when it is a terminal, and gone from
    // it at the end.
    void progressOnlyOnATerminal_data()
    {
        QTest::addColumn<bool>("terminal");
        QTest::newRow("a terminal") << true;
        QTest::newRow("a pipe") << false;
    }

    void progressOnlyOnATerminal()
    {
        QFETCH(bool, terminal);
        // The slave end becomes the program's terminal; what is written there is read from the
        // master end after the run.
        int master = -1, slave = -1;
        QVERIFY(::openpty(&master, &slave, nullptr, nullptr, nullptr) == 0);
        // Twenty rounds 100 ms apart keep the program running for about two seconds, long enough
        // for progress to be shown.
        const Run run = runSend({"--port", m_reader.portName(), "--repeat", "20", "--interval", "100", "0800030140"}, {},
                                false, [terminal, slave] {
                                    // Runs in the started process and puts the terminal in place
                                    // of its standard error. In the other row standard error stays
                                    // the pipe that run.err is read from.
                                    if (terminal)
                                        ::dup2(slave, 2);
                                });
        ::close(slave);
        QByteArray shown;
        ::fcntl(master, F_SETFL, O_NONBLOCK);
        // Reading does not block, so the loop ends once the terminal is drained, be it with an
        // error or with nothing left.
        char block[4096];
        for (ssize_t n; (n = ::read(master, block, sizeof block)) > 0;)
            shown.append(block, n);
        ::close(master);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, goodReply.repeated(20));
        if (terminal) {
            QVERIFY2(shown.contains(" requests, 0 failed, "), shown.constData());
            // Return to the start of the line, then erase to its end: the last thing written wipes
            // the progress away.
            QVERIFY2(shown.endsWith("\r\x1b[K"), shown.constData());
            // Empty because standard error went to the terminal and not into the pipe.
            QCOMPARE(run.err, QString());
        } else {
            // The terminal was not handed to the program in this row, so nothing may appear on it,
            // and the pipe must hold no progress either.
            QCOMPARE(shown, QByteArray());
            QCOMPARE(run.err, QString());
        }
    }

private:
    // Opened once in initTestCase and used in turn by the tests that need a well-behaved reader.
    SimulatedReader m_reader;
    // Removed with its content when the test object is destroyed. The tests share it, so each
    // gives its files names of its own; those run once for each row write theirs anew.
    QTemporaryDir m_dir;

private slots:
    // Qt Test calls the slot of this name before the first test, wherever it is declared. If the
    // reader cannot be opened the tests are not run, as they would only fail one after another.
    void initTestCase()
    {
        QVERIFY2(m_reader.listen(), qPrintable(m_reader.errorString()));
    }
};

// Provides an event loop, which the timers, sockets and processes here need, without asking for a
// display.
QTEST_GUILESS_MAIN(SendScriptTest)
#include "tst_sendscript.moc"
