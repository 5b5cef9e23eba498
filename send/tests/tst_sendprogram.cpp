#include "readerexchange.h"
#include "simulatedreader.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the program to its end while this process's event loop keeps the
// simulated reader answering.
Run runSend(const QStringList &arguments, const QByteArray &input = {}, bool asOtherUser = false)
{
    QProcess process;
    if (asOtherUser) {
        process.setChildProcessModifier([] {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(127);
        });
    }
    QSignalSpy finished(&process, &QProcess::finished);
    process.start(QStringLiteral(SEND_PROGRAM), arguments);
    if (!process.waitForStarted())
        return {};
    process.write(input);
    process.closeWriteChannel();
    if (!finished.wait(15000)) {
        process.kill();
        return {};
    }
    return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError())};
}

const QString goodReply = QStringLiteral("010900030140004AB5\n");

}

class SendProgramTest : public QObject
{
    Q_OBJECT

private slots:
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
        QTest::newRow("status line, leading space kept")
            << QStringList{"0800040140"} << QByteArray() << " Device ID Invalid (0E)\n" << 1;
        QTest::newRow("refused request")
            << QStringList{"080"} << QByteArray() << "Invalid request - odd number of digits\n" << 1;
        QTest::newRow("arguments in order")
            << QStringList{"0800030140", "0800030:140", "0800030140"} << QByteArray()
            << goodReply + "Invalid request - bad character at position 8\n" + goodReply << 1;
        QTest::newRow("separators between pairs, as pasted from elsewhere")
            << QStringList{"0x08, 0x00:03-01 40", "08 00 03 01 40"} << QByteArray() << goodReply + goodReply << 0;
        QTest::newRow("position counted in the line as given")
            << QStringList() << QByteArray("  08 00 03 01 4G\n") << "Invalid request - bad character at position 16\n" << 1;
        QTest::newRow("standard input, trimmed, blanks and comments skipped")
            << QStringList() << QByteArray("  0800030140\t\n\n# a comment\n0800030140\n") << goodReply + goodReply
            << 0;
        QTest::newRow("last line without newline") << QStringList() << QByteArray("0800030140") << goodReply << 0;
        QTest::newRow("one bad line fails the batch")
            << QStringList() << QByteArray("0800030140\n0G\n0800030140\n")
            << goodReply + "Invalid request - bad character at position 2\n" + goodReply << 1;
        QTest::newRow("empty input") << QStringList() << QByteArray() << QString() << 0;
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
        QVERIFY2(run.err.contains(QStringLiteral(" sent 01 08 00 03 01 40 4B B4\n")), qPrintable(run.err));
        QVERIFY2(run.err.contains(QStringLiteral(" read 01 09 00 03 01 40\n")), qPrintable(run.err));
    }

    void portTroubleAtStart_data()
    {
        QTest::addColumn<bool>("holdPort");
        QTest::addColumn<QString>("portName");
        QTest::newRow("no such port") << false << "/nonexistent/q7265-port";
        QTest::newRow("port held by another program") << true << QString();
    }

    void portTroubleAtStart()
    {
        QFETCH(bool, holdPort);
        QFETCH(QString, portName);
        if (portName.isEmpty())
            portName = m_reader.portName();

        ReaderExchange holder(portName);
        if (holdPort) {
            holder.openLink();
            QCOMPARE(holder.linkState(), ReaderExchange::LinkState::Open);
        }
        const qint64 before = m_reader.bytesReceived();
        const Run run = runSend({"--port", portName, "0800030140"});
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.out, QString());
        QVERIFY2(run.err.startsWith(QStringLiteral("q7265-send: cannot open %1: ").arg(portName)), qPrintable(run.err));
        QCOMPARE(m_reader.bytesReceived(), before);
    }

    // Root may open anything, so then the program runs as nobody instead;
    // anyone else is kept out by taking the terminal's permissions away.
    void portTheUserMayNotOpen()
    {
        const QByteArray terminal = m_reader.terminalPath().toLocal8Bit();
        const bool root = ::geteuid() == 0;
        struct stat before{};
        QVERIFY(::stat(terminal.constData(), &before) == 0);
        if (!root)
            QVERIFY(::chmod(terminal.constData(), 0) == 0);
        const Run run = runSend({"--port", m_reader.portName(), "0800030140"}, {}, root);
        ::chmod(terminal.constData(), before.st_mode & 07777);
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.startsWith(QStringLiteral("q7265-send: cannot open %1: ").arg(m_reader.portName())),
                 qPrintable(run.err));
    }

    void usageError()
    {
        const Run run = runSend({"--no-such-option"});
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains(QStringLiteral("no-such-option")), qPrintable(run.err));
    }

private:
    SimulatedReader m_reader;
};

QTEST_GUILESS_MAIN(SendProgramTest)
#include "tst_sendprogram.moc"
