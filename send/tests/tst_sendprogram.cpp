/*
 * Runs the real q7265-send as a child process against a simulated reader, and judges it from
 * outside: by standard output, standard error, exit status and the bytes that reached the reader.
 * The reader is started once in initTestCase and shared by most tests, so they compare its byte
 * count before and after a run and do not expect it to be zero. Tests that need an odd reader, one
 * that is silent, noisy or sends stray bytes, start their own. Exit status 0 means that everything
 * passed, 1 that some outcome was not good or nothing was tested, and 2 that the run could not
 * start or go on. Where a descriptor, a signal or a limit matters, a function given to runSend
 * sets it up inside the child before the program starts.
 */
#include "readerexchange.h"
#include "readerport.h"
#include "ser2netrelay.h"
#include "sendprocess.h"
#include "simulatedreader.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// The slots share one reader and one temporary folder. A test that changes either, such as the
// terminal's owner or a link's target, has to put it back or cope with what an earlier one left.
class SendProgramTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once before the other slots and skips them when it fails, so none of them
    // has to check that the reader is there.
    void initTestCase()
    {
        QVERIFY2(m_reader.listen(), qPrintable(m_reader.errorString()));
    }

    void outcomesAndExitStatus_data()
    {
        QTest::addColumn<QStringList>("requests");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("out");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("one reply") << QStringList{"0800030140"} << QByteArray() << goodReply << 0;
        // The leading space is part of the status text. A status other than success makes the exit
        // status 1 although the reader did answer.
        QTest::newRow("status line, leading space kept")
            << QStringList{"0800040140"} << QByteArray() << " Device ID Invalid (0E)\n" << 1;
        QTest::newRow("refused request")
            << QStringList{"080"} << QByteArray() << "Invalid request - odd number of digits\n" << 1;
        // The colon in 0800030:140 is the eighth character and splits a pair. A refused request
        // does not stop the ones after it.
        QTest::newRow("arguments in order")
            << QStringList{"0800030140", "0800030:140", "0800030140"} << QByteArray()
            << goodReply + "Invalid request - separator inside a byte pair at position 8\n" + goodReply << 1;
        // Both arguments stand for the same five bytes, so the reader gives the same reply twice.
        QTest::newRow("separators between pairs, as pasted from elsewhere")
            << QStringList{"0x08, 0x00:03-01 40", "08 00 03 01 40"} << QByteArray() << goodReply + goodReply << 0;
        // The two leading blanks count: the G is character 16 of the line as typed, though only 14
        // of the trimmed one.
        QTest::newRow("position counted in the line as given")
            << QStringList() << QByteArray("  08 00 03 01 4G\n") << "Invalid request - bad character at position 16\n" << 1;
        QTest::newRow("standard input, trimmed, blanks and comments skipped")
            << QStringList() << QByteArray("  0800030140\t\n\n# a comment\n0800030140\n") << goodReply + goodReply
            << 0;
        QTest::newRow("last line without newline") << QStringList() << QByteArray("0800030140") << goodReply << 0;
        // The requests around the bad line are still sent and answered. Only the exit status tells
        // that something was wrong.
        QTest::newRow("one bad line fails the batch")
            << QStringList() << QByteArray("0800030140\n0G\n0800030140\n")
            << goodReply + "Invalid request - bad character at position 2\n" + goodReply << 1;
        // A run without a single request must not look like a pass, or an empty file would go
        // through as a good test.
        QTest::newRow("empty input tests nothing: no pass") << QStringList() << QByteArray() << QString() << 1;
        QTest::newRow("notes only test nothing either") << QStringList() << QByteArray("note a\n# b\n") << QString() << 1;
        // The line has 1048576 digits. The reply after it shows that the rest of the long line was
        // skipped and not read as further requests.
        QTest::newRow("line past any request's length refused at once, the next one answered")
            << QStringList() << QByteArray("0800030140\n" + QByteArray(1 << 20, '0') + "\n0800030140\n")
            << goodReply + "Invalid request - too long\n" + goodReply << 1;
        // Length is judged before the # is looked at, so a huge comment is refused and makes the
        // exit status 1.
        QTest::newRow("a comment past any request's length is a request too long, as in a script")
            << QStringList() << QByteArray("# " + QByteArray(1 << 20, 'x') + "\n0800030140\n")
            << "Invalid request - too long\n" + goodReply << 1;
        QTest::newRow("CR LF line ends") << QStringList() << QByteArray("0800030140\r\n") << goodReply << 0;
        // The second request asks for something the reader does not know, so its status text
        // proves that two frames were sent.
        QTest::newRow("a CR alone ends a line: two requests, not one frame of both")
            << QStringList() << QByteArray("0800030140\r0800040140\n") << goodReply + " Device ID Invalid (0E)\n" << 1;
        QTest::newRow("argument with its line end is one request")
            << QStringList{"0800030140\n"} << QByteArray() << goodReply << 0;
        // The mark's three bytes come before the #. If they were kept, the line would not begin
        // with # and would be taken for a request.
        QTest::newRow("byte-order mark before a comment, dropped")
            << QStringList() << QByteArray("\xEF\xBB\xBF# made in an editor\n0800030140\n") << goodReply << 0;
        // The third line is a no-break space in UTF-8. None of the three lines holds a digit pair,
        // so they give neither a request nor an error.
        QTest::newRow("line of only separators skipped like a blank one")
            << QStringList() << QByteArray("- : ,\n0x\n\xC2\xA0\n0800030140\n") << goodReply << 0;
    }

    void outcomesAndExitStatus()
    {
        QFETCH(QStringList, requests);
        QFETCH(QByteArray, input);
        QFETCH(QString, out);
        QFETCH(int, exitCode);

        const Run run = runSend(QStringList{"--port", m_reader.portName()} + requests, input);
        QCOMPARE(run.out, out);
        QCOMPARE(run.exitCode, exitCode);
    }

    void verboseTracesTheWire()
    {
        const Run run = runSend({"--verbose", "--port", m_reader.portName(), "0800030140"});
        QCOMPARE(run.out, goodReply);
        // The frame is the five request bytes with one byte before them and two after, eight in
        // all. Later tests count on that length when they look at the reader's byte count.
        QVERIFY2(run.err.contains(QStringLiteral(" sent 01 08 00 03 01 40 4B B4\n")), qPrintable(run.err));
        // The reply has nine bytes, and the trace shows each read on its own line: here the first
        // six bytes.
        QVERIFY2(run.err.contains(QStringLiteral(" read 01 09 00 03 01 40\n")), qPrintable(run.err));
    }

    // Bytes that trail the first reply are dropped before the second frame
    // goes, and the trace says so there: after the first exchange's reads,
    // before the second frame.
    void verboseTracesDroppedBytesInTheirPlace()
    {
        SimulatedReader trailing(behaving([](SimBehaviour &b) { b.stray = QByteArray::fromHex("55AA01"); }));
        QVERIFY2(trailing.listen(), qPrintable(trailing.errorString()));
        // Two requests are needed: the stray bytes after the first reply are found only when the
        // second frame is about to go. Those after the second reply stay unreported, as no third
        // frame follows.
        const Run run = runSend({"--verbose", "--port", trailing.portName(), "0800030140", "0800030140"});
        QCOMPARE(run.out, goodReply + goodReply);
        QStringList events;
        for (const QString &line : run.err.split(u'\n', Qt::SkipEmptyParts)) {
            // The second word of a trace line is the event.
            const QString event = line.section(u' ', 1, 1);
            // How many reads a reply takes depends on timing, so equal events in a row count as
            // one.
            if (events.isEmpty() || events.last() != event)  // the reads of one reply as one
                events.append(event);
        }
        QCOMPARE(events, (QStringList{"sent", "read", "dropped", "sent", "read"}));
        QVERIFY2(run.err.contains(QStringLiteral(" dropped 3 bytes before the frame\n")), qPrintable(run.err));
    }

    // How the port is named and who else holds it. "@terminal" stands for
    // the simulated reader's terminal, "@link" for a link to it; "@self"
    // for this test's process, as the lock file names it.
    void portTroubleAtStart_data()
    {
        QTest::addColumn<QString>("heldAs");
        QTest::addColumn<QString>("portName");
        QTest::addColumn<QString>("reason");
        // An empty first column means that no one holds the port in this row.
        QTest::newRow("no such port")
            << "" << "/nonexistent/q7265-port" << "No such file or directory";
        QTest::newRow("bare name looked for under /dev, the path tried shown")
            << "" << "q7265-no-such-tty" << "/dev/q7265-no-such-tty: No such file or directory";
        QTest::newRow("held by another program under the same name")
            << "@terminal" << "@terminal" << "another program is using it: @self";
        // The holder opened the terminal by its real name and the program is given a link. It must
        // still find the holder, so the lock cannot depend on the spelling alone.
        QTest::newRow("held under another name of the same device")
            << "@terminal" << "@link" << "another program is using it: @self";
    }

    void portTroubleAtStart()
    {
        QFETCH(QString, heldAs);
        QFETCH(QString, portName);
        QFETCH(QString, reason);
        const QString link = m_links.filePath(QStringLiteral("reader"));
        // The folder outlives each row, and QFile::link does not replace a name that is already
        // there.
        QFile::remove(link);
        QVERIFY(QFile::link(m_reader.terminalPath(), link));
        const auto resolve = [&](const QString &name) {
            return name == u"@terminal" ? m_reader.terminalPath() : name == u"@link" ? link : name;
        };
        portName = resolve(portName);
        // The text the program is expected to print about this very process: its name, its number
        // and the user it runs as.
        reason.replace(QStringLiteral("@self"), QStringLiteral("tst_sendprogram, process %1 (%2)")
                                                    .arg(QCoreApplication::applicationPid())
                                                    .arg(QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name)));

        // Lives to the end of the slot, so the port stays held for as long as the program runs.
        // With an empty name it is created but not opened.
        ReaderExchange holder(resolve(heldAs));
        if (!heldAs.isEmpty()) {
            holder.openLink();
            QCOMPARE(holder.linkState(), ReaderExchange::LinkState::Open);
        }
        const qint64 before = m_reader.bytesReceived();
        const Run run = runSend({"--port", portName, "0800030140"});
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.out, QString());
        QCOMPARE(run.err, QStringLiteral("q7265-send: cannot open %1: %2\n").arg(portName, reason));
        // The program must give up before it writes anything: a frame on a port that someone else
        // is using would disturb their exchange.
        QCOMPARE(m_reader.bytesReceived(), before);
    }

    // A program that keeps no lock file but locks the device itself (flock)
    // is named too, found in the system's list of locks.
    void heldByALockOnTheDevice()
    {
        // O_NOCTTY keeps the terminal from becoming this process's controlling terminal. O_CLOEXEC
        // keeps the child from inheriting the descriptor, and with it a share in the lock it is
        // meant to run into.
        const int terminal = ::open(QFile::encodeName(m_reader.terminalPath()).constData(),
                                    O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(terminal >= 0);
        // LOCK_NB makes a lock that is already taken fail the test at once and not hang it.
        QCOMPARE(::flock(terminal, LOCK_EX | LOCK_NB), 0);
        // The lock ends with the close after this run and before the checks, so a failed check
        // cannot leave the shared terminal locked.
        const Run run = runSend({"--port", m_reader.terminalPath(), "0800030140"});
        ::close(terminal);
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.err, QStringLiteral("q7265-send: cannot open %1: another program is using it: "
                                         "tst_sendprogram, process %2 (%3)\n")
                              .arg(m_reader.terminalPath())
                              .arg(QCoreApplication::applicationPid())
                              .arg(QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name)));
    }

    // With standard error a terminal, a run that goes on past a second shows
    // its progress there; not while the script is typed at a terminal, where
    // the line would run into the typing.
    void progressLine_data()
    {
        QTest::addColumn<bool>("typed");
        QTest::addColumn<bool>("shown");
        QTest::newRow("script from a file: shown") << false << true;
        QTest::newRow("script typed at a terminal: none") << true << false;
    }

    void progressLine()
    {
        QFETCH(bool, typed);
        QFETCH(bool, shown);
        // A pseudo-terminal of the test's own. The program gets the terminal end, and the test
        // types and reads at the master end.
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        // The terminal end can be opened only after grantpt and unlockpt.
        QVERIFY(master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0);
        const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
        QVERIFY(terminal >= 0);
        // The pause keeps the run going past the second after which progress shows.
        const QByteArray script = "0800030140\npause 1500\n0800030140\n";
        const QString scriptFile = m_links.filePath(QStringLiteral("progress.q7265"));
        QFile file(scriptFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(script);
        file.close();
        if (typed) {
            // Ctrl-D means end of input only at the start of a line, which holds here because the
            // script ends with a newline.
            const QByteArray typing = script + "\x04";  // Ctrl-D: the end of the input
            // Typed before the program starts. The terminal keeps it until the program reads.
            QCOMPARE(::write(master, typing.constData(), size_t(typing.size())), ssize_t(typing.size()));
        }

        QStringList arguments{"--port", m_reader.portName()};
        if (!typed)
            arguments << "--script" << scriptFile;
        // Runs in the child between fork and exec. Standard error becomes the terminal in both
        // rows, standard input only when the script is typed. _exit leaves without running exit
        // handlers copied from the test.
        const Run run = runSend(arguments, {}, false, [terminal, typed] {
            if ((typed && ::dup2(terminal, 0) < 0) || ::dup2(terminal, 2) < 0)
                ::_exit(127);
        });
        QCOMPARE(run.out, goodReply + goodReply);
        QCOMPARE(run.exitCode, 0);
        // Everything the program wrote is waiting at the master by now. The terminal end is still
        // open here, so without O_NONBLOCK the last read would wait forever.
        QByteArray onTerminal;
        ::fcntl(master, F_SETFL, O_NONBLOCK);
        char buffer[4096];
        for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;)
            onTerminal.append(buffer, n);
        ::close(terminal);
        ::close(master);
        // Looks for the end of a progress line and the code that clears the rest of the row. The
        // typed text is echoed on the same terminal, so empty output cannot be expected.
        QVERIFY2(onTerminal.contains(" a second\x1b[K") == shown, onTerminal.constData());
    }

    // The lock file goes by the port's name; one far longer than a file name
    // may be must still open.
    void nameTooLongForALockFile()
    {
        QString directory = m_links.path();
        // Three folders of 120 characters give a path well over 360 long. Each part stays below
        // the usual limit of 255 for one name, so only a file named after the whole path would be
        // too long.
        for (int i = 0; i < 3; ++i) {
            directory += u'/' + QString(120, QChar(u'a' + i));
            QVERIFY(QDir().mkpath(directory));
        }
        const QString link = directory + QStringLiteral("/reader");
        QVERIFY(QFile::link(m_reader.terminalPath(), link));
        const Run run = runSend({"--port", link, "0800030140"});
        // Nothing on standard error means that the port opened without a complaint about its lock
        // file.
        QCOMPARE(run.err, QString());
        QCOMPARE(run.out, goodReply);
    }

    // A CR LF whose LF comes in a later read than its CR is still one line
    // end: the line after it is line 2. The first line's frame has gone out
    // before the rest is written, so the two halves cannot come in one read.
    void lineEndSplitBetweenReads()
    {
        QProcess process;
        // Set up before the start, so that the finished signal cannot be missed.
        QSignalSpy finished(&process, &QProcess::finished);
        // --json gives the line of each record and --verbose tells when a frame has gone out. The
        // process is driven by hand because the input has to come in two parts.
        process.start(QStringLiteral(SEND_PROGRAM), {"--port", m_reader.portName(), "--json", "--verbose"});
        QVERIFY(process.waitForStarted());
        process.write("0800030140\r");
        QByteArray err;
        // The macro evaluates this again and again until it holds, and each try adds what has
        // arrived since, so a trace line that comes in pieces is still found.
        QTRY_VERIFY_WITH_TIMEOUT((err += process.readAllStandardError()).contains("sent 01 08 00 03 01 40 4B B4"), 10000);
        // The LF here is the second half of the line end begun above, followed by the next
        // request.
        process.write("\n0800040140\n");
        // Closing the channel is the end of the input, without which the program would wait for
        // more.
        process.closeWriteChannel();
        QVERIFY(finished.wait(10000));
        const QByteArray out = process.readAllStandardOutput();
        QList<int> lines;
        for (const QByteArray &record : out.split('\n')) {
            if (!record.isEmpty())
                lines.append(QJsonDocument::fromJson(record).object().value("line").toInt());
        }
        QCOMPARE(lines, (QList<int>{1, 2}));
    }

    // One object per exchange, the same on standard output and in the log.
    void jsonRecords()
    {
        const QString logPath = m_links.filePath(QStringLiteral("exchanges.jsonl"));
        const Run run = runSend({"--port", m_reader.portName(), "--json", "--log", logPath, "--dut", "SN-0042", "--station",
                                 "bench-3", "--operator", "ana", "--lot", "L7", "--slot", "2"},
                                "0800030140\n# skipped\n\n0800040140\n08 0G\n");
        QCOMPARE(run.exitCode, 1);
        const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);

        // Builds a whole record with the fields that are the same for these three exchanges
        // already filled in. Without expect lines in the input, the verdict is null.
        const auto expect = [&](int line, const char *request, QJsonValue frame, const char *received, const char *kind,
                                QJsonValue status, const char *outcome) {
            return QJsonObject{{"port", m_reader.portName()}, {"line", line}, {"request", request}, {"frame", frame},
                               {"received", received}, {"kind", kind}, {"status", status}, {"outcome", outcome},
                               {"dropped", 0}, {"noisy", false}, {"round", 1}, {"expect", QJsonArray()},
                               {"verdict", QJsonValue::Null}};
        };
        // The refused line never became a frame, so its frame and status are null and nothing was
        // received. The G is the fifth character of 08 0G.
        const QList<QJsonObject> expected{
            expect(1, "0800030140", "0108000301404BB4", "010900030140004AB5", "reply", "00", "010900030140004AB5"),
            expect(4, "0800040140", "0108000401404CB3", "0109000301400E44BB", "status", "0E", " Device ID Invalid (0E)"),
            expect(5, "08 0G", QJsonValue::Null, "", "refused", QJsonValue::Null,
                   "Invalid request - bad character at position 5"),
        };
        for (qsizetype i = 0; i < lines.size(); ++i) {
            // Fields that differ from run to run are taken out and checked alone. What remains is
            // compared as a whole, so a new or missing field fails the test.
            QJsonObject object = QJsonDocument::fromJson(lines[i].toUtf8()).object();
            QVERIFY2(QDateTime::fromString(object.take("time").toString(), Qt::ISODateWithMs).isValid(), qPrintable(lines[i]));
            // The default of -1 makes a missing value, or one that is not a number, fail as well.
            QVERIFY2(object.take("ms").toDouble(-1) >= 0, qPrintable(lines[i]));
            // Who and where, the same in every record of the run.
            QCOMPARE(object.take("dut").toString(), QStringLiteral("SN-0042"));
            QJsonObject who = object.take("run").toObject();
            QVERIFY(!QUuid::fromString(who.take("id").toString()).isNull());
            QVERIFY(QDateTime::fromString(who.take("started").toString(), Qt::ISODateWithMs).isValid());
            // The slot is a number, not the text given on the command line. The script fields are
            // null because the requests came from standard input.
            QCOMPARE(who, (QJsonObject{{"version", PROJECT_VERSION}, {"station", "bench-3"}, {"operator", "ana"},
                                       {"lot", "L7"}, {"slot", 2}, {"script", QJsonValue::Null},
                                       {"script_sha256", QJsonValue::Null}}));
            QCOMPARE(object, expected[i]);
        }
        QFile log(logPath);
        QVERIFY(log.open(QIODevice::ReadOnly));
        // The log has to match standard output character for character, times included, so both
        // come from one and the same record.
        QCOMPARE(QString::fromUtf8(log.readAll()), run.out);
    }

    void listPorts_data()
    {
        QTest::addColumn<bool>("json");
        QTest::newRow("tab-separated") << false;
        QTest::newRow("JSON Lines") << true;
    }

    void listPorts()
    {
        QFETCH(bool, json);
        const Run run = runSend(json ? QStringList{"--list-ports", "--json"} : QStringList{"--list-ports"});
        QCOMPARE(run.exitCode, 0);
        // A machine may have no serial port at all, so only the form of the lines is checked and
        // not how many there are.
        for (const QString &line : run.out.split(u'\n', Qt::SkipEmptyParts)) {
            if (json) {
                const QJsonObject port = QJsonDocument::fromJson(line.toUtf8()).object();
                // QJsonObject keeps its keys sorted, so the list is alphabetical whatever the
                // order in the printed line.
                QCOMPARE(QStringList(port.keys()),
                         (QStringList{"description", "device", "manufacturer", "serial", "usb"}));
            } else {
                // Four tabs separate five fields. A field without a value keeps its tab, so the
                // columns stay in place.
                QCOMPARE(line.count(u'\t'), 4);
            }
        }
    }

    // The same lines through a serial server, raw and RFC 2217, and the
    // start-up failure of a missing device when nothing listens.
    void networkPorts()
    {
        for (const auto kind : {Ser2NetRelay::Kind::Raw, Ser2NetRelay::Kind::Rfc2217}) {
            // The relay serves the shared reader's terminal, so the answers have to be the same as
            // over the direct port.
            Ser2NetRelay relay(m_reader.terminalPath(), kind);
            QVERIFY2(relay.start(), qPrintable(relay.errorString()));
            const Run run = runSend({"--port", relay.url()}, "0800030140\n0800040140\n");
            QCOMPARE(run.out, goodReply + " Device ID Invalid (0E)\n");
            QCOMPARE(run.exitCode, 1);
            // Once the relay has stopped, nothing listens at its address and the same url gives a
            // refused connection: a failure to open, with exit status 2.
            relay.stop();
            const Run refused = runSend({"--port", relay.url(), "0800030140"});
            QCOMPARE(refused.exitCode, 2);
            QCOMPARE(refused.err, QStringLiteral("q7265-send: cannot open %1: Connection refused\n").arg(relay.url()));
        }
    }

    // The advice after "Permission denied" is what would help: joining the
    // group that may use the device, or a udev rule where only its owner
    // may. Root may open anything, so the program runs as nobody.
    void portTheUserMayNotOpen_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("advice");
        // The group may read and write here, so joining it would be enough.
        QTest::newRow("the dialout group may use it") << "dialout" << 0660
            << "add yourself to the dialout group: sudo adduser $USER dialout, then log in again";
        QTest::newRow("only its owner may: no group would help") << "dialout" << 0600
            << "only its owner root may use it; a udev rule with GROUP=\"dialout\", MODE=\"0660\" gives it to the dialout group";
        // Mode 0620 lets the group write but not read. A program that needs the answers gains
        // nothing from joining it, so the advice is the one for the owner-only row.
        QTest::newRow("a terminal's group may only write to it") << "tty" << 0620
            << "only its owner root may use it; a udev rule with GROUP=\"dialout\", MODE=\"0660\" gives it to the dialout group";
    }

    void portTheUserMayNotOpen()
    {
        QFETCH(QString, group);
        QFETCH(int, mode);
        QFETCH(QString, advice);
        // Without root the chown below would fail, so the rows are skipped and do not count as
        // failures.
        if (::geteuid() != 0)
            QSKIP("a device's group and mode are changed by root");
        const QByteArray terminal = m_reader.terminalPath().toLocal8Bit();
        // Kept so that the shared terminal can be given back its owner and mode. The word struct
        // is needed because a function named stat exists as well.
        struct stat before{};
        QVERIFY(::stat(terminal.constData(), &before) == 0);
        // The local variable group hides the type of the same name, and the word struct reaches it
        // all the same.
        const struct group *entry = ::getgrnam(qPrintable(group));
        QVERIFY(entry);
        QVERIFY(::chown(terminal.constData(), 0, entry->gr_gid) == 0);
        QVERIFY(::chmod(terminal.constData(), mode_t(mode)) == 0);
        // The last argument makes the program run as nobody. As root it would open the port
        // whatever the mode.
        const Run run = runSend({"--port", m_reader.portName(), "0800030140"}, {}, true);
        // Put back before the comparisons: a failed one leaves the slot, and the later tests would
        // then meet a terminal with the wrong owner.
        QVERIFY(::chown(terminal.constData(), before.st_uid, before.st_gid) == 0);
        // st_mode also holds the file type, which the mask removes for chmod.
        QVERIFY(::chmod(terminal.constData(), before.st_mode & 07777) == 0);
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.err, QStringLiteral("q7265-send: cannot open %1: Permission denied (%2)\n").arg(m_reader.portName(), advice));
    }

    // A bare name that is there as given, as `q7265-sim --link reader` makes
    // it in the folder it runs in, is that file; one that is not is looked
    // for under /dev.
    void bareNameThereAsGiven()
    {
        const QString link = m_links.filePath(QStringLiteral("reader"));
        QFile::remove(link);
        QVERIFY(QFile::link(m_reader.terminalPath(), link));
        // Prepared before the child exists, so that the child only has to call chdir. The test's
        // own working folder does not change.
        const QByteArray folder = QFile::encodeName(m_links.path());
        const Run run = runSend({"--port", "reader", "0800030140"}, {}, false, [folder] {
            if (::chdir(folder.constData()) != 0)
                ::_exit(127);
        });
        // Were the name looked for only under /dev, the program would say that it cannot open it.
        QCOMPARE(run.err, QString());
        QCOMPARE(run.out, goodReply);
    }

    // Unquoted, "08 00 03 01 40" is five requests, each a timeout on a real
    // reader: the program says how to quote, and goes on with what it was given.
    void quotingHint_data()
    {
        QTest::addColumn<QStringList>("requests");
        QTest::addColumn<QString>("hint");
        // %1 is the number of arguments and %2 the arguments as given, joined by blanks and ready
        // to paste.
        const QString said = QStringLiteral("q7265-send: each argument is a request of its own: these are %1 "
                                            "requests of one byte; for one request of these bytes, quote them: '%2'\n");
        QTest::newRow("five pairs") << QStringList{"08", "00", "03", "01", "40"} << said.arg("5", "08 00 03 01 40");
        QTest::newRow("pairs written with 0x") << QStringList{"0x08", "0x00"} << said.arg("2", "0x08 0x00");
        // A single pair has nothing to be joined with, so there is no hint.
        QTest::newRow("one pair is one request") << QStringList{"08"} << "";
        // One request of more than a byte shows that the arguments were meant as separate
        // requests.
        QTest::newRow("a longer request among them") << QStringList{"0800030140", "08"} << "";
    }

    void quotingHint()
    {
        QFETCH(QStringList, requests);
        QFETCH(QString, hint);
        // Said before the port is opened: a port that will not open ends the
        // run at once, where one-byte requests would each wait out a timeout.
        const Run run = runSend(QStringList{"--port", "/nonexistent/q7265-port"} + requests);
        // The hint comes first, then the failure to open. In the rows without a hint the failure
        // is all there is.
        QCOMPARE(run.err, hint + QStringLiteral("q7265-send: cannot open /nonexistent/q7265-port: No such file or directory\n"));
    }

    // Answers on standard output, wherever the program runs: on Windows the
    // command-line parser's own answer would be a message box.
    void answersWithoutPort_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("out");

        QTest::newRow("--version") << QStringList{"--version"} << "q7265-send 1.0.0.5\n";
        // Only a part of the help is looked for, so other options can be added without touching
        // this row.
        QTest::newRow("--help, with the default port and the examples")
            << QStringList{"--help"}
            << QStringLiteral("The reader's port (default %1)").arg(ReaderPort::defaultName());
        QTest::newRow("--help ends with the examples") << QStringList{"--help"} << "Examples:";
    }

    void answersWithoutPort()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, out);

        const Run run = runSend(arguments);
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.contains(out), qPrintable(run.out));
        // Asked-for help is an answer and not an error, so standard error stays empty.
        QCOMPARE(run.err, QString());
    }

    // These rows go through the real program, where the message gets its prefix, its closing line
    // and exit status 2. The test adds one good request after each row's arguments.
    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("what");
        QTest::newRow("unknown option") << QStringList{"--no-such-option"} << "Unknown option 'no-such-option'.";
        QTest::newRow("empty port") << QStringList{"--port", ""} << "bad --port: the port name is empty";
        QTest::newRow("network port without a port number")
            << QStringList{"--port", "socket://localhost"} << "bad --port: socket://localhost: no port number after the host";
        QTest::newRow("negative gap")
            << QStringList{"--gap", "-1"} << "bad --gap: -1: a time in ms from 0 to 60000 was expected";
        QTest::newRow("gap that is no number")
            << QStringList{"--gap", "3ms"} << "bad --gap: 3ms: a time in ms from 0 to 60000 was expected";
        QTest::newRow("port list with a request")
            << QStringList{"--list-ports"} << "--list-ports sends nothing: give it no request or script";
        QTest::newRow("no rounds") << QStringList{"--repeat", "0"} << "bad --repeat: 0: a number of rounds from 1 was expected";
        QTest::newRow("no duration")
            << QStringList{"--duration", "0"} << "bad --duration: 0: a time in seconds from 0.001 was expected";
        QTest::newRow("a duration that rounds to no time")
            << QStringList{"--duration", "0.0004"} << "bad --duration: 0.0004: a time in seconds from 0.001 was expected";
        QTest::newRow("interval that is no number")
            << QStringList{"--interval", "fast"} << "bad --interval: fast: a time in ms was expected";
        QTest::newRow("no connection at a time")
            << QStringList{"--connects-per-host", "0"} << "bad --connects-per-host: 0: a number from 1 was expected";
        // The script's name does not matter: the request added at the end is what clashes with it.
        QTest::newRow("script and requests") << QStringList{"--script", "/dev/null"} << "give requests or --script, not both";
        // Mistakes in requests given as arguments are counted by argument, where those in a script
        // are counted by line.
        QTest::newRow("expect as the first argument, named as one")
            << QStringList{"expect reply"} << "argument 1: expect with no request just before it";
        // The newline is character 11 of the second argument. At the very end of an argument it
        // would be dropped, but here more digits follow.
        QTest::newRow("argument of two lines, never one frame of both")
            << QStringList{"0800030140", "0800030140\n0800030140"} << "argument 2: line end at position 11";
        // The bare name null is looked for under /dev, so both mean one device. The message
        // repeats the second name as it was typed.
        QTest::newRow("the same device twice")
            << QStringList{"--port", "/dev/null", "--port", "null"} << "port null given twice";
        // The link leads to /dev/null, so names have to be compared by the device they reach and
        // not as text.
        QTest::newRow("the same device through a link")
            << QStringList{"--port", "/dev/null", "--port", "@links/null-link"} << "port @links/null-link given twice";
        QTest::newRow("the same device with a doubled slash")
            << QStringList{"--port", "/dev/null", "--port", "/dev//null"} << "port /dev//null given twice";
        QTest::newRow("the same device through ./")
            << QStringList{"--port", "/dev/null", "--port", "/dev/./null"} << "port /dev/./null given twice";
        // @pts is the reader's terminal without the leading /dev/, so the two names differ only in
        // that prefix.
        QTest::newRow("a terminal and its name without /dev")
            << QStringList{"--port", "/dev/@pts", "--port", "@pts"} << "port @pts given twice";
        QTest::newRow("a server's port with a slash after it")
            << QStringList{"--port", "socket://localhost:4001", "--port", "socket://localhost:4001/"}
            << "port socket://localhost:4001/ given twice";
        // Host names do not depend on case, so the two addresses are one server.
        QTest::newRow("the same server, the host in capitals")
            << QStringList{"--port", "socket://localhost:4001", "--port", "socket://LOCALHOST:4001"}
            << "port socket://LOCALHOST:4001 given twice";
        QTest::newRow("the script twice") << QStringList{"--script", "a", "--script", "b"} << "--script given more than once";
        QTest::newRow("the report twice") << QStringList{"--junit", "a", "--junit", "b"} << "--junit given more than once";
        QTest::newRow("the CA twice") << QStringList{"--ca", "a", "--ca", "b"} << "--ca given more than once";
        QTest::newRow("a report in no known format")
            << QStringList{"--report", "xml:r.xml"} << "bad --report: xml:r.xml: FORMAT:FILE was expected, FORMAT one of junit, tap, csv, ocp";
        // The doubled colon in the message is right: the first belongs to the value tap: and the
        // second to the sentence.
        QTest::newRow("a report without its file") << QStringList{"--report", "tap:"} << "bad --report: tap:: no file after the format";
        QTest::newRow("two reports to one file")
            << QStringList{"--junit", "r.out", "--report", "tap:./r.out"} << "two reports to one file: ./r.out";
        QTest::newRow("a slot that is no number") << QStringList{"--slot", "A3"} << "bad --slot: A3: a slot number from 0 was expected";
        QTest::newRow("bad name in a ports file") << QStringList{"--ports", "@bad-ports"}
                                                  << "@bad-ports: line 2: socket://rack: no port number after the host";
    }

    // Noise comes 100 ms after each answer: a short gap has sent the next
    // frame by then, a long one waits and drops the noise first.
    void quietGapBeforeEachFrame_data()
    {
        QTest::addColumn<QStringList>("gap");
        QTest::addColumn<int>("dropped");
        // The default gap is a few milliseconds, so the second frame has long gone out when the
        // noise would begin.
        QTest::newRow("default gap, frame before the noise") << QStringList() << 0;
        QTest::newRow("off") << QStringList{"--gap", "0"} << 0;
        // The gap of 300 ms outlasts the 100 ms before the noise, so the 32 bytes arrive while the
        // program still waits for quiet.
        QTest::newRow("longer than the reader's pause: noise dropped and counted")
            << QStringList{"--gap", "300"} << 32;
    }

    void quietGapBeforeEachFrame()
    {
        QFETCH(QStringList, gap);
        QFETCH(int, dropped);
        // A reader of this test's own, so that the noise cannot disturb the tests that use the
        // shared one.
        SimulatedReader noisy(behaving([](SimBehaviour &b) { b.noiseWhenIdle = std::chrono::milliseconds(100); }));
        QVERIFY(noisy.listen());
        const Run run = runSend(QStringList{"--json", "--verbose", "--port", noisy.portName()} + gap,
                                "0800030140\n0800030140\n");
        const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        // Only the second record matters, since the first frame has no earlier answer that noise
        // could follow.
        const QJsonObject second = QJsonDocument::fromJson(lines[1].toUtf8()).object();
        QCOMPARE(second["dropped"].toInt(), dropped);
        // The trace must name the dropped bytes when there were some, and say nothing when there
        // were none.
        QCOMPARE(run.err.contains(QStringLiteral(" dropped %1 bytes before the frame\n").arg(dropped)), dropped > 0);
        // Whatever was dropped, the second answer must still be read as a proper reply.
        QCOMPARE(second["kind"].toString(), QStringLiteral("reply"));
    }

    void usageErrors()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, what);
        const QString portsFile = m_links.filePath(QStringLiteral("bad-ports"));
        QFile ports(portsFile);
        // Opening for writing empties the file, so each row starts with the same two lines.
        QVERIFY(ports.open(QIODevice::WriteOnly));
        ports.write("# the rack\nsocket://rack\n");
        ports.close();
        // From the second row on the link is already there and the call fails, so its result is
        // not checked.
        QFile::link(QStringLiteral("/dev/null"), m_links.filePath(QStringLiteral("null-link")));
        // Gives the terminal's name as someone would type it without the folder, such as pts/3 for
        // /dev/pts/3.
        const QString pts = m_reader.terminalPath().sliced(QStringLiteral("/dev/").size());
        for (QString *text : {&what}) {
            text->replace(QStringLiteral("@bad-ports"), portsFile);
            text->replace(QStringLiteral("@links"), m_links.path());
            text->replace(QStringLiteral("@pts"), pts);
        }
        // The same marks are replaced in the arguments as in the expected message, so both show
        // the names the program really gets.
        for (QString &argument : arguments) {
            argument.replace(QStringLiteral("@bad-ports"), portsFile);
            argument.replace(QStringLiteral("@links"), m_links.path());
            argument.replace(QStringLiteral("@pts"), pts);
        }
        const Run run = runSend(arguments + QStringList{"0800030140"});
        QCOMPARE(run.exitCode, 2);
        // A usage error is followed by a pointer to --help, which failures to open or write do not
        // have.
        QCOMPARE(run.err, QStringLiteral("q7265-send: %1\nTry 'q7265-send --help' for more information.\n").arg(what));
    }

    // An outcome that could not be written is no success, and neither is
    // input that could not be read. Output that fails stops the batch
    // before the next frame: the reader sees the first request only.
    void failedInputOrOutput_data()
    {
        QTest::addColumn<QString>("outputFile");
        // Chooses what inChild does: 0 nothing, 1 closes standard output, 2 and 4 make it a pipe
        // without a reader, 3 and 5 make standard input a directory.
        QTest::addColumn<int>("setup");
        QTest::addColumn<QString>("error");
        // /dev/full opens like any file and then fails each write as a full disk would.
        QTest::newRow("full disk") << "/dev/full" << 0 << "cannot write standard output: No space left on device";
        QTest::newRow("standard output closed") << "" << 1 << "cannot write standard output: Bad file descriptor";
        QTest::newRow("broken pipe, SIGPIPE ignored") << "" << 2 << "cannot write standard output: Broken pipe";
        QTest::newRow("broken pipe, SIGPIPE as it comes (| head -1)")
            << "" << 4 << "cannot write standard output: Broken pipe";
        QTest::newRow("standard input a directory") << "" << 3 << "cannot read standard input: Is a directory";
        // With --repeat the input is read to its end before the first round, which is another path
        // through the reading than setup 3.
        QTest::newRow("standard input a directory, read whole for rounds")
            << "" << 5 << "cannot read standard input: Is a directory";
    }

    void failedInputOrOutput()
    {
        QFETCH(QString, outputFile);
        QFETCH(int, setup);
        QFETCH(QString, error);

        const auto inChild = [setup] {
            if (setup == 1)
                ::close(1);
            if (setup == 2 || setup == 4) {
                int ends[2];
                // Once the read end is closed, nobody can read from the pipe and writes to
                // standard output fail. The choice to ignore SIGPIPE or leave it at its default
                // survives the start of the program.
                if (::pipe(ends) != 0 || ::dup2(ends[1], 1) < 0)
                    ::_exit(127);
                ::close(ends[0]);
                ::signal(SIGPIPE, setup == 2 ? SIG_IGN : SIG_DFL);
            }
            if (setup == 3 || setup == 5) {
                // A directory can be opened for reading, but a read from it fails. The program
                // therefore meets the error at its first read and not earlier.
                const int directory = ::open("/", O_RDONLY);
                if (directory < 0 || ::dup2(directory, 0) < 0)
                    ::_exit(127);
            }
        };
        const bool fromInput = setup == 3 || setup == 5;
        // Three requests, so that a batch which stops after the first can be told from one that
        // runs on. In the input rows none is given, since the program must turn to standard input.
        const QStringList requests = setup == 3 ? QStringList()
            : setup == 5                        ? QStringList{"--repeat", "2"}
                                                : QStringList{"0800030140", "0800030140", "0800030140"};
        const qint64 before = m_reader.bytesReceived();
        const Run run = runSend(QStringList{"--port", m_reader.portName()} + requests, {}, false, inChild, outputFile);
        // With SIGPIPE at its default, a program that did nothing about it would be killed by the
        // signal and would print no message.
        QVERIFY(!run.crashed);
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.err, QStringLiteral("q7265-send: %1\n").arg(error));
        // One frame is 8 bytes. Three requests sent in full would make 24.
        QCOMPARE(m_reader.bytesReceived() - before, fromInput ? 0 : 8);
    }

    // The log file: named as such when it fails, reported once in the
    // program's words, and the run stopped before the next frame.
    void logFileTrouble_data()
    {
        QTest::addColumn<QString>("log");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("framesSent");
        QTest::newRow("folder that does not exist")
            << "/nonexistent/dir/f" << "cannot open the log file /nonexistent/dir/f: No such file or directory" << 0;
        QTest::newRow("a folder") << "@dir" << "cannot open the log file @dir: Is a directory" << 0;
        // Opening a FIFO for writing normally waits until someone reads it, and this run would
        // then hang.
        QTest::newRow("FIFO that no program reads, not waited for")
            << "@fifo" << "cannot open the log file @fifo: it is a FIFO that no program is reading" << 0;
        // This one opens without trouble. The failure shows only when the first record is written,
        // after the first frame has gone.
        QTest::newRow("full device") << "/dev/full" << "cannot write the log file /dev/full: No space left on device" << 1;
    }

    void logFileTrouble()
    {
        QFETCH(QString, log);
        QFETCH(QString, error);
        QFETCH(int, framesSent);
        QTemporaryDir dir;
        const QString fifo = dir.filePath(QStringLiteral("fifo"));
        // Made for each row in a folder of its own, and no one opens its other end.
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        for (QString *text : {&log, &error}) {
            text->replace(QStringLiteral("@fifo"), fifo);
            text->replace(QStringLiteral("@dir"), dir.path());
        }
        const qint64 before = m_reader.bytesReceived();
        const Run run = runSend({"--port", m_reader.portName(), "--log", log, "0800030140", "0800030140"});
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.err, QStringLiteral("q7265-send: %1\n").arg(error));
        // Two requests are given, so 8 bytes mean that the run stopped after the first and 0 that
        // it never began.
        QCOMPARE(m_reader.bytesReceived() - before, 8 * framesSent);
    }

    // Files read whole at the start, named by something that is no file:
    // a FIFO that no program writes or reads, a device that never ends. Each
    // is refused at once with the reason, nothing sent; the report's name
    // is refused before the run, not found wanting at its end.
    void filesThatAreNoFiles_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");
        // Files named by options that are read with the command line end in the pointer to --help.
        // A script or a report that cannot be used does not.
        const QString usage = QStringLiteral("\nTry 'q7265-send --help' for more information.");
        QTest::newRow("script, a FIFO") << QStringList{"--script", "@fifo"}
                                        << "cannot read @fifo: it is a FIFO that no program is writing";
        // Reading /dev/zero to its end would never finish, so it has to be refused by its kind and
        // not by its content.
        QTest::newRow("script, /dev/zero") << QStringList{"--script", "/dev/zero"}
                                           << "cannot read /dev/zero: it is a device, not a file";
        QTest::newRow("ports file, /dev/zero")
            << QStringList{"--ports", "/dev/zero", "0800030140"}
            << "cannot read the ports file /dev/zero: it is a device, not a file" + usage;
        QTest::newRow("CA, a FIFO") << QStringList{"--ca", "@fifo", "0800030140"}
                                    << "cannot read the CA file (--ca) @fifo: it is a FIFO that no program is writing" + usage;
        QTest::newRow("CA, /dev/zero") << QStringList{"--ca", "/dev/zero", "0800030140"}
                                       << "cannot read the CA file (--ca) /dev/zero: it is a device, not a file" + usage;
        // Both names are unusable. The certificate is the one reported, so it is read before the
        // key.
        QTest::newRow("client certificate, a FIFO")
            << QStringList{"--cert", "@fifo", "--key", "/dev/zero", "0800030140"}
            << "cannot read the client certificate (--cert) @fifo: it is a FIFO that no program is writing" + usage;
        // Reported before the run although the report is written at its end. Otherwise a long test
        // would be lost for a bad name.
        QTest::newRow("JUnit report, a FIFO")
            << QStringList{"--junit", "@fifo", "0800030140"}
            << "cannot write the JUnit report @fifo: it is not a plain file (a FIFO or a device)";
        QTest::newRow("JUnit report, /dev/zero")
            << QStringList{"--junit", "/dev/zero", "0800030140"}
            << "cannot write the JUnit report /dev/zero: it is not a plain file (a FIFO or a device)";
    }

    void filesThatAreNoFiles()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString fifo = dir.filePath(QStringLiteral("fifo"));
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        arguments.replaceInStrings(QStringLiteral("@fifo"), fifo);
        error.replace(QStringLiteral("@fifo"), fifo);
        const qint64 before = m_reader.bytesReceived();
        // The rows with a script bring no request, as the two exclude each other. The others carry
        // one, so the file is the only thing wrong.
        const Run run = runSend(QStringList{"--port", m_reader.portName()} + arguments);
        QCOMPARE(run.err, QStringLiteral("q7265-send: %1\n").arg(error));
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(m_reader.bytesReceived(), before);
    }

    // A script from standard input run more than once is held whole, and
    // when that is much, the program says how much.
    void heldStandardInputIsSaid()
    {
        QByteArray script = "0800030140\n";
        // Each note is 63 bytes with its newline, so 20000 of them come to 1260000 bytes. With the
        // two requests around them the script has 20002 lines.
        for (int i = 0; i < 20000; ++i)
            script += "note a note long enough to make a megabyte of script, all held\n";
        script += "0800030140\n";
        const Run run = runSend({"--port", m_reader.portName(), "--repeat", "2"}, script);
        QCOMPARE(run.exitCode, 0);
        // Two requests in each of two rounds give four replies. The notes add nothing to standard
        // output here.
        QCOMPARE(run.out, goodReply.repeated(4));
        QVERIFY2(run.err.startsWith(QStringLiteral("q7265-send: holding 20002 lines of standard input in memory (")),
                 qPrintable(run.err));
        // A script of one line is held just the same but is not worth a message.
        const Run small = runSend({"--port", m_reader.portName(), "--repeat", "2"}, "0800030140\n");
        QCOMPARE(small.err, QString());
    }

    // A script through a pipe that a program does write (bash's <(...)) is
    // read as a file is.
    void scriptThroughAPipe()
    {
        int ends[2];
        // Plain pipe, without the close-on-exec flag, so the program inherits the read end under
        // the same number and /dev/fd can name it.
        QVERIFY(::pipe(ends) == 0);
        const QByteArray script = "0800030140\nexpect status 00\n";
        // The script is far smaller than a pipe's buffer, so it fits in one write although no one
        // reads yet.
        QVERIFY(::write(ends[1], script.constData(), size_t(script.size())) == script.size());
        ::close(ends[1]);
        // The write end was closed just above. Were it still open, here or in the child, the
        // program would never see the end of the script.
        const Run run = runSend({"--port", m_reader.portName(), "--script", QStringLiteral("/dev/fd/%1").arg(ends[0])});
        ::close(ends[0]);
        QCOMPARE(run.err, QString());
        // The expect line passed, so only the reply is on standard output and the exit status is
        // 0.
        QCOMPARE(run.out, goodReply);
        QCOMPARE(run.exitCode, 0);
    }

    // A disk that fills mid-line (here a file size limit) leaves the log with
    // whole lines only, and the real reason.
    void logLineWholeOrNotAtAll()
    {
        const QString log = m_links.filePath(QStringLiteral("limited.jsonl"));
        QFile::remove(log);
        // The limit of 1000 bytes holds for files the program writes. Past it the system sends
        // SIGXFSZ, which would kill the program; with the signal ignored, the write fails with
        // File too large.
        const auto limit = [] {
            const rlimit size{1000, 1000};
            ::setrlimit(RLIMIT_FSIZE, &size);
            ::signal(SIGXFSZ, SIG_IGN);
        };
        // Three records together go past 1000 bytes while the first one fits, so the limit is met
        // in the middle of a later line.
        const Run run = runSend({"--port", m_reader.portName(), "--station", "bench", "--log", log, "0800030140",
                                 "0800030140", "0800030140"},
                                {}, false, limit);
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.err, QStringLiteral("q7265-send: cannot write the log file %1: File too large\n").arg(log));
        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        // The newline at the end shows that no part of a record was left behind by the write that
        // failed.
        QVERIFY2(!written.isEmpty() && written.endsWith('\n'), written.constData());
        for (const QByteArray &line : written.split('\n')) {
            // The last newline leaves an empty piece when the text is split, and that is not a
            // record.
            if (!line.isEmpty())
                QVERIFY2(QJsonDocument::fromJson(line).isObject(), line.constData());
        }
    }

    // Started without standard error, the program must not let the port
    // take its number: the trace would go down the serial line.
    void closedStandardErrorKeepsTheTraceOffTheLine()
    {
        const qint64 before = m_reader.bytesReceived();
        // An opened file gets the lowest free number. With 2 closed, that could be the port, and
        // what is meant for standard error would be sent to the reader.
        const Run run = runSend({"--verbose", "--port", m_reader.portName(), "0800030140"}, {}, false, [] { ::close(2); });
        QCOMPARE(run.out, goodReply);
        // Exactly one frame arrived. Trace text on the line would make it more than 8 bytes.
        QCOMPARE(m_reader.bytesReceived() - before, 8);
    }

    // Input is read only as requests are needed: a reader that never answers
    // holds the batch, and the program takes no more than a few lines ahead
    // however much is offered.
    void inputIsReadOnlyAsNeeded()
    {
        // A reader that never answers keeps the program at its first request for the whole
        // measurement.
        SimulatedReader silent(behaving([](SimBehaviour &b) { b.silent = true; }));
        QVERIFY(silent.listen());
        int ends[2];
        // Both ends close when the program starts, so it has only the copy made by dup2, which
        // does not carry the flag.
        QVERIFY(::pipe2(ends, O_CLOEXEC) == 0);
        QProcess process;
        const int readEnd = ends[0];
        // Runs in the child after QProcess has set up its streams, so the pipe takes the place of
        // the null device named below.
        process.setChildProcessModifier([readEnd] { ::dup2(readEnd, 0); });
        // Keeps QProcess from making an input pipe of its own.
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(QStringLiteral(SEND_PROGRAM), {"--port", silent.portName()});
        QVERIFY(process.waitForStarted());
        ::close(ends[0]);
        ::fcntl(ends[1], F_SETFL, O_NONBLOCK);

        // 4096 lines of 11 bytes are 45056 bytes in one offer. The content does not matter beyond
        // the first lines, only how much is taken.
        const QByteArray lines = QByteArray("0800030140\n").repeated(4096);
        qint64 accepted = 0;
        // The write end does not block, so a full pipe shows as a failed write. After each of five
        // failures the program gets 100 ms to read on. The second limit, 720896 bytes, ends the
        // loop when the program swallows everything.
        for (int refused = 0; refused < 5 && accepted < 16 * lines.size();) {
            const auto n = ::write(ends[1], lines.constData(), size_t(lines.size()));
            if (n > 0) {
                // A write may be taken in part, and only the bytes really taken are counted.
                accepted += n;
            } else {
                ++refused;
                QTest::qWait(100);
            }
        }
        ::close(ends[1]);
        // The program is still waiting for an answer and would not end soon by itself.
        process.kill();
        process.waitForFinished();
        // What fills the pipe was not read by the program, so it is allowed for: 65536 bytes, plus
        // 16384 that the program may read ahead, make a limit of 81920.
        const int pipeCapacity = 64 * 1024;
        QVERIFY2(accepted < pipeCapacity + 16 * 1024, qPrintable(QString::number(accepted)));
    }

private:
    // Answers from initTestCase until the test object is destroyed. Its byte count only grows, so
    // tests compare differences.
    SimulatedReader m_reader;
    // Holds the links, scripts and logs that the tests make, and is deleted with its contents at
    // the end. Names in it are seen by later tests.
    QTemporaryDir m_links;
};

// Creates a QCoreApplication, whose process number the tests on held ports expect to read in the
// program's message.
QTEST_GUILESS_MAIN(SendProgramTest)
#include "tst_sendprogram.moc"
