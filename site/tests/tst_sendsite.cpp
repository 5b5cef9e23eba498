// q7265-send's site options where no server is needed: what it says when
// they are wrong, when there is no Avahi daemon to ask, and when the spool
// is full.

#include "simulatedreader.h"
#include "siteprocesses.h"

#include <QTemporaryDir>
#include <QTest>

// Runs q7265-send as a child process and compares its error text, output and exit code with what a
// user should see. Wrong options are driven by a table, one run per row, and must end the program
// before anything is printed. The other two tests let the program work while an outside service is
// absent: mDNS lookup without a daemon, and MQTT without a broker. Each test makes its own state
// folder, so no spool or other state passes from one to the next.
class TestSendSite : public QObject
{
    Q_OBJECT

private slots:
    void refusedOptions_data();
    void refusedOptions();
    void noAvahiDaemon();
    void fullSpool();
};

void TestSendSite::refusedOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    // The whole of standard error, final line end included, since it is compared for equality and
    // not searched.
    QTest::addColumn<QString>("error");
    QTest::newRow("not a broker URL") << QStringList{"--mqtt", "http://broker/site"}
                                      << "q7265-send: bad --mqtt: http://broker/site: mqtt://HOST[:PORT]/PREFIX or "
                                         "mqtts://HOST[:PORT]/PREFIX was expected\n";
    QTest::newRow("a password on the command line")
        << QStringList{"--mqtt", "mqtt://bench:pw@broker/site"}
        << "q7265-send: bad --mqtt: mqtt://bench:pw@broker/site: give the user and password in a file "
           "(--mqtt-credentials), not in the URL\n";
    QTest::newRow("a station without a broker") << QStringList{"--station", "bench1"} << "q7265-send: --station is for --mqtt\n";
    QTest::newRow("credentials that cannot be read")
        << QStringList{"--mqtt", "mqtt://127.0.0.1/site", "--mqtt-credentials", "/nonexistent/credentials"}
        << "q7265-send: cannot read the MQTT credentials /nonexistent/credentials: No such file or directory\n";
    // Zero is the edge of the range: the smallest spool accepted holds one record.
    QTest::newRow("a spool of no records") << QStringList{"--mqtt", "mqtt://127.0.0.1/site", "--mqtt-spool", "0"}
                                           << "q7265-send: bad --mqtt-spool: 0: a number of records from 1 was expected\n";
    // Only numeric addresses are accepted, so even localhost is refused.
    QTest::newRow("a metrics address that is a name")
        << QStringList{"--metrics-listen", "localhost:9107"}
        << "q7265-send: bad --metrics-listen: localhost:9107: PORT, ADDRESS:PORT or [ADDRESS]:PORT was expected\n";
}

void TestSendSite::refusedOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    QTemporaryDir state;
    SendProcess send;
    // The row's options come first, then a port that does not exist and a valid request, so the
    // option under test is what the error has to be about.
    send.start(arguments + QStringList{QStringLiteral("--port"), QStringLiteral("/nonexistent/reader"),
                                       QStringLiteral("0800030140")},
               state.path());
    QVERIFY(send.waitForEnd(10000));
    QCOMPARE(send.err(), error);
    QCOMPARE(send.process().exitCode(), 2);
    QCOMPARE(send.out(), QString());
}

void TestSendSite::noAvahiDaemon()
{
    QTemporaryDir state;
    SendProcess local;
    // The ports of the machine are unknown to the test, so a run without the network search gives
    // the list to compare with.
    local.start({QStringLiteral("--list-ports")}, state.path());
    QVERIFY(local.waitForEnd(10000));
    // A system bus that is not there: no daemon can answer on it.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + state.filePath(QStringLiteral("no-bus")).toLocal8Bit());
    // A child takes its environment at the moment it starts, so the variable has to be set before
    // this and may be removed once the run has ended.
    SendProcess network;
    network.start({QStringLiteral("--list-ports"), QStringLiteral("--network")}, state.path());
    QVERIFY(network.waitForEnd(10000));
    qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    QCOMPARE(network.err(), QStringLiteral("q7265-send: no ports found by mDNS: the Avahi daemon is not running\n"));
    QCOMPARE(network.out(), local.out());
    // A missing daemon is reported but is no failure: the local ports are still listed and the
    // exit code stays 0.
    QCOMPARE(network.process().exitCode(), 0);
}

void TestSendSite::fullSpool()
{
    // No broker on this port: every record stays in the spool, which holds 3.
    SimulatedReader reader;
    QVERIFY(reader.listen());
    QTemporaryDir state;
    SendProcess send;
    // Five repeats make five records and a summary, six messages for a spool of 3. The first three
    // records fill it, and 6 - 3 = 3 messages are turned away.
    send.start({QStringLiteral("--port"), reader.portName(), QStringLiteral("--mqtt"),
                QStringLiteral("mqtt://127.0.0.1:%1/site").arg(freeLoopbackPort()), QStringLiteral("--station"),
                QStringLiteral("bench1"), QStringLiteral("--mqtt-spool"), QStringLiteral("3"), QStringLiteral("--mqtt-linger"),
                QStringLiteral("0"), QStringLiteral("--repeat"), QStringLiteral("5"), QStringLiteral("0800030140")},
               state.path());
    QVERIFY(send.waitForEnd(15000));
    // Every exchange ran and was printed; the broker's copy is what is short.
    QCOMPARE(send.out().count(QStringLiteral("010900030140004AB5\n")), 5);
    // Dropping empty parts removes the piece after the last line end, so the size is the number of
    // lines printed.
    const QStringList lines = send.err().split(u'\n', Qt::SkipEmptyParts);
    // The full spool is reported once, not again for each of the three messages refused.
    QCOMPARE(lines.size(), 3);
    // The spool's path stands in the middle and changes with the temporary folder, so only the two
    // ends are compared.
    QVERIFY2(lines[0].startsWith(QStringLiteral("q7265-send: the spool ")) && lines[0].endsWith(
                 QStringLiteral(" is full (3 records): records are not kept for the broker until it takes some")),
             qPrintable(lines[0]));
    QVERIFY2(lines[1].startsWith(QStringLiteral("q7265-send: 3 records wait in the spool ")), qPrintable(lines[1]));
    // Two records and the summary did not fit.
    QCOMPARE(lines[2], QStringLiteral("q7265-send: 3 records were not kept for the broker"));
    // The exit code tells of the undelivered records even though all five exchanges were answered.
    QCOMPARE(send.process().exitCode(), 2);
}

QTEST_MAIN(TestSendSite)
#include "tst_sendsite.moc"
