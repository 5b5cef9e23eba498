/*
 * Runs the built demo as a child process and judges it from outside, by its exit status, its
 * printed text and the state of the terminal it opens. Two of the tests start it with prepared
 * arguments and wait for it to end by itself. The signal test lets it open a simulated reader's
 * terminal, waits for the device lock to appear, sends the signal, and then checks that lock and
 * exclusive mode are both gone. Expected statuses are 0 for information, 2 for a refused start,
 * and 128 plus the number after a signal.
 */
#include "portlock.h"
#include "simulatedreader.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

class TestDemoProgram : public QObject
{
    Q_OBJECT

private slots:
    void commandLine_data();
    void commandLine();
    void withoutDisplay_data();
    void withoutDisplay();
    void signalReleasesThePort_data();
    void signalReleasesThePort();
};

namespace {

// withoutDisplay() compares all of standard error with this text, so every character counts, the
// final newline too.
const QString noDisplayLine = QStringLiteral(
    "q7265-demo: no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set): "
    "start it on the desktop, or set QT_QPA_PLATFORM=offscreen to run it without one\n");

// Whether a terminal is held for one program's use alone (TIOCEXCL), which
// keeps every other user off it.
bool isExclusive(const QString &terminal)
{
    // O_NOCTTY stops the terminal from becoming the test's controlling terminal, and O_NONBLOCK
    // stops the open from waiting for a carrier.
    const int fd = ::open(QFile::encodeName(terminal).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    int exclusive = 0;
    const bool asked = fd >= 0 && ::ioctl(fd, TIOCGEXCL, &exclusive) == 0;
    if (fd >= 0)
        ::close(fd);
    return asked && exclusive != 0;
}

}

void TestDemoProgram::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("output");

    QTest::newRow("--version") << QStringList{"--version"} << 0 << "Q7265 Demo 1.0.0.5\n";
    QTest::newRow("--help names --port and the default port")
        << QStringList{"--help"} << 0 << "--port <NAME>  Port of the reader: a serial device, socket://HOST:PORT or";
    QTest::newRow("--help names --log") << QStringList{"--help"} << 0 << "--log <FILE>   Append each exchange to FILE as one line of JSON.";
    // The system's reason follows the last colon; as commandLine() looks for a substring, its
    // wording is left open.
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
    // The exit code means something only after a normal exit, so this is checked first.
    QCOMPARE(demo.exitStatus(), QProcess::NormalExit);
    QCOMPARE(demo.exitCode(), status);
    // Both streams are joined, so a row does not say on which of them its text appears.
    const QString printed = QString::fromLocal8Bit(demo.readAllStandardOutput() + demo.readAllStandardError());
    QVERIFY2(printed.contains(output), qPrintable(printed));
}

// Where Qt would abort in its platform plugin loader (status 134), the
// program reads its arguments first and then says in one line what is
// missing.
void TestDemoProgram::withoutDisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("display");  // DISPLAY, when set

    // An empty platform or display column leaves that variable unset in the child.
    QTest::newRow("no arguments: the display named") << QStringList() << "" << 2 << noDisplayLine << "";
    QTest::newRow("a port given: the display named") << QStringList{"--port", "/dev/ttyUSB0"} << "" << 2 << noDisplayLine << "";
    QTest::newRow("the desktop's platform asked for by name") << QStringList() << "xcb" << 2 << noDisplayLine << "";
    QTest::newRow("either of two desktop platforms") << QStringList() << "wayland;xcb" << 2 << noDisplayLine << "";
    QTest::newRow("a window-system option is no usage error")
        << QStringList{"-style", "fusion", "-reverse"} << "" << 2 << noDisplayLine << "";
    // The usage error must be all of standard error, so the missing display may not be reported as
    // well.
    QTest::newRow("unknown option: the usage error first")
        << QStringList{"--bogus"} << "" << 2 << "q7265-demo: Unknown option 'bogus'.\n" << "";
    QTest::newRow("stray argument: the usage error first")
        << QStringList{"COM2"} << "" << 2 << "q7265-demo: unexpected argument COM2\n" << "";
    // Expects nothing on standard error; what goes to standard output is not looked at here.
    QTest::newRow("--version needs no display") << QStringList{"--version"} << "" << 0 << "" << "";
    QTest::newRow("the offscreen platform needs none: its usage error")
        << QStringList{"-platform", "offscreen", "--bogus"} << "" << 2 << "q7265-demo: Unknown option 'bogus'.\n" << "";
    QTest::newRow("the offscreen platform from the environment: its usage error")
        << QStringList{"--bogus"} << "offscreen" << 2 << "q7265-demo: Unknown option 'bogus'.\n" << "";
    // Here DISPLAY is set but no server answers at :9876, and the line must name the value that
    // was tried.
    QTest::newRow("DISPLAY of an X server that has gone")
        << QStringList() << "" << 2
        << "q7265-demo: no display to show the window on (no X server is there for DISPLAY=:9876, and "
           "WAYLAND_DISPLAY is not set): start it on the desktop, or set QT_QPA_PLATFORM=offscreen to run it "
           "without one\n"
        << ":9876";
}

void TestDemoProgram::withoutDisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, platform);
    QFETCH(int, status);
    QFETCH(QString, error);
    QFETCH(QString, display);

    QTemporaryDir runtime;  // else Qt's offscreen platform warns of its absence
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    // These three are removed from the inherited copy, so that the desktop the test itself runs on
    // cannot decide the outcome.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    if (!platform.isEmpty())
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    if (!display.isEmpty())
        environment.insert(QStringLiteral("DISPLAY"), display);
    QProcess demo;
    demo.setProcessEnvironment(environment);
    demo.start(QStringLiteral(DEMO_PROGRAM), arguments);
    QVERIFY(demo.waitForFinished(30000));
    QCOMPARE(demo.exitStatus(), QProcess::NormalExit);
    QCOMPARE(QString::fromLocal8Bit(demo.readAllStandardError()), error);
    QCOMPARE(demo.exitCode(), status);
}

void TestDemoProgram::signalReleasesThePort_data()
{
    QTest::addColumn<int>("number");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP, its terminal closed") << SIGHUP;
}

// Killed by the signal, the window would leave its terminal in exclusive
// mode while anything else keeps it open (the simulated reader does), for
// every other user to trip over.
void TestDemoProgram::signalReleasesThePort()
{
    QFETCH(int, number);

    // Declared before the process, so it is destroyed after it and keeps the terminal open
    // throughout.
    SimulatedReader reader;
    QVERIFY2(reader.listen(), qPrintable(reader.errorString()));
    QTemporaryDir config;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // An empty configuration folder keeps the run apart from the user's own settings.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    QProcess demo;
    demo.setProcessEnvironment(environment);
    demo.start(QStringLiteral(DEMO_PROGRAM), {"--port", reader.terminalPath()});
    QVERIFY(demo.waitForStarted());
    // waitForStarted() only tells that the process runs, so the test polls for the lock, for up to
    // 15 seconds, before it sends the signal.
    QTRY_VERIFY_WITH_TIMEOUT(deviceLockHolder(reader.terminalPath()).has_value(), 15000);
    QCOMPARE(deviceLockHolder(reader.terminalPath())->pid, demo.processId());
    QVERIFY(isExclusive(reader.terminalPath()));

    ::kill(pid_t(demo.processId()), number);
    QVERIFY(demo.waitForFinished(15000));
    // QProcess reports death by a signal as CrashExit, so a normal exit shows that the program
    // caught it and ended by itself.
    QCOMPARE(demo.exitStatus(), QProcess::NormalExit);
    // For SIGTERM, 15, that is 143; for SIGINT, 2, it is 130; for SIGHUP, 1, it is 129.
    QCOMPARE(demo.exitCode(), 128 + number);
    QCOMPARE(deviceLockHolder(reader.terminalPath()), std::nullopt);
    QVERIFY(!isExclusive(reader.terminalPath()));
}

QTEST_MAIN(TestDemoProgram)
#include "tst_demoprogram.moc"
