/*
 * Runs the demo's start-up inside the test's own process and checks the window it shows, the port
 * it picks, the log it writes and the status it returns. runDemo() blocks in the event loop, so a
 * test sets up a timer before calling it; once the loop runs, the timer finds the window by object
 * name, reads or presses what it needs into local variables, and closes the window. The checks
 * follow when runDemo() has returned. The session bus test needs no window and works on
 * environment variables alone.
 */
#include "demostart.h"
#include "readerexchange.h"
#include "readerport.h"
#include "simulatedreader.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

// Hidden windows are passed over, so a window that was created but not yet shown gives nullptr, as
// does a name nobody has.
QWidget *topLevel(const QString &name)
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->objectName() == name && w->isVisible())
            return w;
    }
    return nullptr;
}

// Lets a unique_ptr own the stream from tmpfile(), whose file disappears when it is closed. A
// unique_ptr does not call its deleter on null, so a failed tmpfile() is no problem here.
struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};

QString readAll(std::FILE *f)
{
    // The stream was last written to, and C requires a reposition before reading it. Starting from
    // the top also lets a test call this twice and get the whole text both times.
    std::rewind(f);
    QByteArray text;
    char buffer[512];
    while (const size_t n = std::fread(buffer, 1, sizeof buffer, f))
        text.append(buffer, qsizetype(n));
    return QString::fromLocal8Bit(text);
}

}

class TestDemoStart : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void portThatWillNotOpen();
    void startPort_data();
    void startPort();
    void startsOnTheReader();
    void logFile();
    void logFileThatFails();
    void logFileThatWillNotOpen();
    void sessionBus_data();
    void sessionBus();
};

void TestDemoStart::initTestCase()
{
    // Test mode has to come first, so that the clearing below touches the test location and not
    // the user's own settings.
    QStandardPaths::setTestModeEnabled(true);
    QSettings().clear();
}

void TestDemoStart::portThatWillNotOpen()
{
    const std::unique_ptr<std::FILE, FileCloser> diagnostics(std::tmpfile());
    QVERIFY(diagnostics);
    QString state;
    QString field;
    QString focus;
    // Starts as true so that the check below fails if the timer never got to look.
    bool boxShown = true;
    // Runs once the program's loop has started: the window is there with
    // its port row saying why, and nothing else stands in the way.
    QTimer::singleShot(0, this, [&] {
        QWidget *main = topLevel(QStringLiteral("frmMain"));
        if (!main) {
            // No test expects 99, so a window that is not found fails the status comparison
            // instead of leaving the loop running.
            QCoreApplication::exit(99);
            return;
        }
        boxShown = QApplication::activeModalWidget() != nullptr;
        // A child that is not found leaves its string empty, and the comparisons after the run
        // then fail.
        if (auto *label = main->findChild<QLabel *>(QStringLiteral("lblPortState")))
            state = label->toolTip();
        if (auto *port = main->findChild<QComboBox *>(QStringLiteral("cboPort")))
            field = port->currentText();
        // This is the child that last had setFocus() called on it, which is known even if the
        // window system never made the window active.
        if (QWidget *w = main->focusWidget())
            focus = w->objectName();
        main->close();
    });

    QCOMPARE(runDemo(QStringLiteral("/nonexistent/q7265-port"), {}, diagnostics.get()), 0);
    QVERIFY(!boxShown);
    // The prefix is 8 characters long, so a longer text means that a reason follows it.
    QVERIFY2(state.startsWith(QStringLiteral("failed: ")) && state.size() > 8, qPrintable(state));
    QCOMPARE(field, QStringLiteral("/nonexistent/q7265-port"));
    QCOMPARE(focus, QStringLiteral("txtRequest"));
    QCOMPARE(readAll(diagnostics.get()), QString());
    // The other tests end their runs by closing the window, which quits the loop only while this
    // is on.
    QVERIFY(QGuiApplication::quitOnLastWindowClosed());
}

void TestDemoStart::startPort_data()
{
    QTest::addColumn<QString>("remembered");
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("used");

    // An empty string in the first two columns stands for nothing remembered and no --port.
    QTest::newRow("nothing remembered, no --port: port 1") << "" << "" << ReaderPort::defaultName();
    QTest::newRow("the port last opened, without --port") << "/dev/ttyUSB7" << "" << "/dev/ttyUSB7";
    QTest::newRow("--port wins over the port remembered") << "/dev/ttyUSB7" << "/dev/ttyACM3" << "/dev/ttyACM3";
    QTest::newRow("--port with nothing remembered") << "" << "socket://127.0.0.1:1" << "socket://127.0.0.1:1";
}

void TestDemoStart::startPort()
{
    QFETCH(QString, remembered);
    QFETCH(QString, given);
    QFETCH(QString, used);

    QSettings settings;
    // Drops what an earlier row stored; otherwise /dev/ttyUSB7 would still be remembered in the
    // last row, which expects nothing to be.
    settings.clear();
    if (!remembered.isEmpty())
        settings.setValue(QStringLiteral("port/last"), remembered);
    settings.sync();
    QString port;
    QTimer::singleShot(0, this, [&] {
        QWidget *main = topLevel(QStringLiteral("frmMain"));
        if (!main) {
            QCoreApplication::exit(99);
            return;
        }
        // Only the name the exchange was given is compared, so the devices in the table need not
        // exist.
        if (auto *exchange = main->findChild<ReaderExchange *>(QStringLiteral("exchange")))
            port = exchange->portName();
        main->close();
    });

    // No --port is passed as an empty optional, which is not the same as a port with an empty
    // name.
    QCOMPARE(runDemo(given.isEmpty() ? std::nullopt : std::optional(given)), 0);
    QCOMPARE(port, used);
}

void TestDemoStart::startsOnTheReader()
{
    SimulatedReader reader;
    QVERIFY(reader.listen());
    QString focus;
    // Not a possible caret position, so a missing field cannot pass.
    int caret = -1;
    QTimer::singleShot(0, this, [&] {
        QWidget *main = topLevel(QStringLiteral("frmMain"));
        if (!main) {
            QCoreApplication::exit(99);
            return;
        }
        if (QWidget *w = main->focusWidget())
            focus = w->objectName();
        if (auto *request = main->findChild<QLineEdit *>(QStringLiteral("txtRequest")))
            caret = request->cursorPosition();
        main->close();
    });

    QCOMPARE(runDemo(reader.portName()), 0);
    QCOMPARE(focus, QStringLiteral("txtRequest"));
    // Position 10 is just behind the tenth character, the end of a request as long as 0800030140.
    QCOMPARE(caret, 10);
}

void TestDemoStart::logFile()
{
    SimulatedReader reader;
    QVERIFY(reader.listen());
    const QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("exchanges.jsonl"));
    {
        // A log is appended to, never replaced.
        QFile earlier(path);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("{\"earlier\":true}\n");
    }

    // Two Sends, as the operator would press them, then the window closes.
    int sends = 0;
    // Repeats, unlike the single shots elsewhere, because each Send needs the event loop to run on
    // until its answer is in.
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        QWidget *main = topLevel(QStringLiteral("frmMain"));
        auto *send = main ? main->findChild<QPushButton *>(QStringLiteral("cmdRead")) : nullptr;
        auto *request = main ? main->findChild<QLineEdit *>(QStringLiteral("txtRequest")) : nullptr;
        if (!send || !request) {
            QCoreApplication::exit(99);
            return;
        }
        // The button is disabled while an exchange is under way, so this tick does nothing and the
        // next one looks again.
        if (!send->isEnabled())
            return;
        // Reached only when the button is enabled again after the second Send, so both exchanges
        // are over before the window closes.
        if (sends == 2) {
            main->close();
            return;
        }
        request->setText(sends == 0 ? QStringLiteral("0800030140") : QStringLiteral("0800040140"));
        ++sends;
        send->click();
    });
    poll.start(20);

    QCOMPARE(runDemo(reader.portName(), path), 0);

    QFile log(path);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = log.readAll().split('\n');
    // Three lines, each ended by a newline, split into four parts, the last of them empty. A
    // missing final newline or an extra record changes the count.
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.at(0), QByteArray("{\"earlier\":true}"));
    QCOMPARE(lines.at(3), QByteArray());
    const QJsonObject reply = QJsonDocument::fromJson(lines.at(1)).object();
    QCOMPARE(reply.value(QStringLiteral("port")).toString(), reader.portName());
    QCOMPARE(reply.value(QStringLiteral("request")).toString(), QStringLiteral("0800030140"));
    // The frame is the request 0800030140 with 01 put before it and 4BB4 after it.
    QCOMPARE(reply.value(QStringLiteral("frame")).toString(), QStringLiteral("0108000301404BB4"));
    QCOMPARE(reply.value(QStringLiteral("received")).toString(), QStringLiteral("010900030140004AB5"));
    QCOMPARE(reply.value(QStringLiteral("kind")).toString(), QStringLiteral("reply"));
    QCOMPARE(reply.value(QStringLiteral("outcome")).toString(), QStringLiteral("010900030140004AB5"));
    const QJsonObject status = QJsonDocument::fromJson(lines.at(2)).object();
    QCOMPARE(status.value(QStringLiteral("request")).toString(), QStringLiteral("0800040140"));
    QCOMPARE(status.value(QStringLiteral("kind")).toString(), QStringLiteral("status"));
    QCOMPARE(status.value(QStringLiteral("status")).toString(), QStringLiteral("0E"));
    // The leading space belongs to the expected text, and the code from the status field comes
    // back in the brackets.
    QCOMPARE(status.value(QStringLiteral("outcome")).toString(), QStringLiteral(" Device ID Invalid (0E)"));
    // Nothing was expected of either, as q7265-send writes that.
    for (const QJsonObject &record : {reply, status}) {
        QCOMPARE(record.value(QStringLiteral("expect")).toArray(), QJsonArray());
        // A missing key gives an undefined value, for which isNull() is false, so verdict has to
        // be there and be null, while name must not be there at all.
        QVERIFY(record.value(QStringLiteral("verdict")).isNull());
        QVERIFY(!record.contains(QStringLiteral("name")));
    }
}

void TestDemoStart::logFileThatFails()
{
    // A disk that is full from the first write on.
    if (!QFile::exists(QStringLiteral("/dev/full")))
        QSKIP("no /dev/full here");
    const std::unique_ptr<std::FILE, FileCloser> diagnostics(std::tmpfile());
    QVERIFY(diagnostics);
    SimulatedReader reader;
    QVERIFY(reader.listen());
    QString notice;
    QString response;
    int sends = 0;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        QWidget *main = topLevel(QStringLiteral("frmMain"));
        auto *send = main ? main->findChild<QPushButton *>(QStringLiteral("cmdRead")) : nullptr;
        if (!send) {
            QCoreApplication::exit(99);
            return;
        }
        if (!send->isEnabled())
            return;
        if (sends == 2) {
            if (auto *label = main->findChild<QLabel *>(QStringLiteral("lblNotice")))
                notice = label->toolTip();
            if (auto *field = main->findChild<QPlainTextEdit *>(QStringLiteral("txtResponse")))
                response = field->toPlainText();
            main->close();
            return;
        }
        ++sends;
        // The request is not set first, so both Sends use what the field holds from the start.
        send->click();
    });
    poll.start(20);

    QCOMPARE(runDemo(reader.portName(), QStringLiteral("/dev/full"), diagnostics.get()), 0);
    // In the window, where the operator looks, and said once.
    QVERIFY2(notice.startsWith(QStringLiteral("Log file failed: /dev/full: ")), qPrintable(notice));
    // The answer still arrives and is shown, though its log record could not be written.
    QCOMPARE(response, QStringLiteral("010900030140004AB5"));
    // Two Sends mean two records that cannot be written, yet the message may appear only once.
    QCOMPARE(readAll(diagnostics.get()).count(QStringLiteral("cannot write to log file /dev/full")), 1);
}

void TestDemoStart::logFileThatWillNotOpen()
{
    const std::unique_ptr<std::FILE, FileCloser> diagnostics(std::tmpfile());
    QVERIFY(diagnostics);
    SimulatedReader reader;
    QVERIFY(reader.listen());
    bool windowShown = false;
    QTimer::singleShot(0, this, [&] {
        windowShown = topLevel(QStringLiteral("frmMain")) != nullptr;
        QCoreApplication::exit(99);
    });

    QCOMPARE(runDemo(reader.portName(), QStringLiteral("/nonexistent/q7265.jsonl"), diagnostics.get()), 2);
    QVERIFY(!windowShown);
    QVERIFY2(readAll(diagnostics.get()).startsWith(QStringLiteral("q7265-demo: cannot open log file /nonexistent/q7265.jsonl: ")),
             qPrintable(readAll(diagnostics.get())));
}

void TestDemoStart::sessionBus_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<bool>("busInRuntimeDir");
    QTest::addColumn<QByteArray>("addressAfter");

    QTest::newRow("an address given: kept") << QByteArray("unix:path=/run/user/1000/bus") << false
                                            << QByteArray("unix:path=/run/user/1000/bus");
    // An empty result means that the variable is left as it was, without an address.
    QTest::newRow("a bus in the runtime folder: left for D-Bus to find") << QByteArray() << true << QByteArray();
    QTest::newRow("no bus anywhere: none to launch") << QByteArray() << false << QByteArray("disabled:");
}

void TestDemoStart::sessionBus()
{
    QFETCH(QByteArray, address);
    QFETCH(bool, busInRuntimeDir);
    QFETCH(QByteArray, addressAfter);

    const QByteArray savedAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray savedRuntimeDir = qgetenv("XDG_RUNTIME_DIR");
    // QVERIFY and QCOMPARE return from the function when they fail; the guard writes the saved
    // values back on that path too.
    const auto restore = qScopeGuard([&] {
        qputenv("DBUS_SESSION_BUS_ADDRESS", savedAddress);
        qputenv("XDG_RUNTIME_DIR", savedRuntimeDir);
    });
    const QTemporaryDir runtimeDir;
    QVERIFY(runtimeDir.isValid());
    if (busInRuntimeDir) {
        // An empty ordinary file called bus is enough for this row; no bus has to be listening. It
        // stays on disk after the QFile closes.
        QFile bus(runtimeDir.filePath(QStringLiteral("bus")));
        QVERIFY(bus.open(QIODevice::WriteOnly));
    }
    // Pointing at a fresh folder keeps a real bus of the machine from being found in the row that
    // expects none.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir.path()));
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);

    avoidSessionBusLaunch();
    QCOMPARE(qgetenv("DBUS_SESSION_BUS_ADDRESS"), addressAfter);
}

// One QApplication serves the whole class, so each runDemo() call has to leave it fit for the
// next.
QTEST_MAIN(TestDemoStart)
#include "tst_demostart.moc"
