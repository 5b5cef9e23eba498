#include <QProcess>
#include <QTest>

class TestDemoProgram : public QObject
{
    Q_OBJECT

private slots:
    void commandLine_data();
    void commandLine();
};

void TestDemoProgram::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("output");

    QTest::newRow("--version") << QStringList{"--version"} << 0 << "Q7265 Demo 1.0.0.5\n";
    QTest::newRow("--help names --port and the default port")
        << QStringList{"--help"} << 0 << "--port <NAME>  Port of the reader: a serial device, socket://HOST:PORT or";
    QTest::newRow("--help names --log") << QStringList{"--help"} << 0 << "--log <FILE>   Append each exchange to FILE as one line of JSON.";
    QTest::newRow("a log file that cannot be opened ends the program")
        << QStringList{"--log", "/nonexistent/q7265.jsonl"} << 2 << "q7265-demo: cannot open log file /nonexistent/q7265.jsonl: ";
    QTest::newRow("unknown option is a usage error") << QStringList{"--baud", "19200"} << 2 << "q7265-demo: Unknown option 'baud'.";
    QTest::newRow("stray argument is a usage error") << QStringList{"COM2"} << 2 << "q7265-demo: unexpected argument COM2";
}

void TestDemoProgram::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, output);

    QProcess demo;
    demo.start(QStringLiteral(DEMO_PROGRAM), arguments);
    QVERIFY(demo.waitForFinished(30000));
    QCOMPARE(demo.exitStatus(), QProcess::NormalExit);
    QCOMPARE(demo.exitCode(), status);
    const QString printed = QString::fromLocal8Bit(demo.readAllStandardOutput() + demo.readAllStandardError());
    QVERIFY2(printed.contains(output), qPrintable(printed));
}

QTEST_MAIN(TestDemoProgram)
#include "tst_demoprogram.moc"
