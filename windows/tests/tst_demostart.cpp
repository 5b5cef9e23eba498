#include "demostart.h"
#include "simulatedreader.h"

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

QWidget *topLevel(const QString &name)
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->objectName() == name && w->isVisible())
            return w;
    }
    return nullptr;
}

struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};

QString readAll(std::FILE *f)
{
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
    void failureText_data();
    void failureText();
    void portThatWillNotOpen();
    void startsOnTheReader();
    void logFile();
    void logFileThatWillNotOpen();
};

void TestDemoStart::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QSettings().clear();
}

void TestDemoStart::failureText_data()
{
    QTest::addColumn<QStringList>("ports");
    QTest::addColumn<QString>("text");

    QTest::newRow("no ports on the machine")
        << QStringList{}
        << "Cannot open serial port /dev/ttyS0: No such file or directory.\n"
           "No serial ports were found on this computer.\n"
           "Start the program with --port NAME to use another port.";
    QTest::newRow("the ports there are")
        << QStringList{"/dev/ttyS1", "/dev/ttyUSB0"}
        << "Cannot open serial port /dev/ttyS0: No such file or directory.\n"
           "Serial ports on this computer: /dev/ttyS1, /dev/ttyUSB0.\n"
           "Start the program with --port NAME to use another port.";
}

void TestDemoStart::failureText()
{
    QFETCH(QStringList, ports);
    QFETCH(QString, text);

    QCOMPARE(portOpenFailureText(QStringLiteral("/dev/ttyS0"), QStringLiteral("No such file or directory"), ports), text);
}

void TestDemoStart::portThatWillNotOpen()
{
    const std::unique_ptr<std::FILE, FileCloser> diagnostics(std::tmpfile());
    QVERIFY(diagnostics);
    QString boxText;
    bool mainWindowShown = true;
    // Runs once the program's loop has started: reads the message box and
    // dismisses it as the operator would.
    QTimer::singleShot(0, this, [&] {
        mainWindowShown = topLevel(QStringLiteral("frmMain")) != nullptr;
        if (auto *box = qobject_cast<QMessageBox *>(topLevel(QStringLiteral("portOpenFailure")))) {
            boxText = box->text();
            QCOMPARE(box->icon(), QMessageBox::Critical);
            box->button(QMessageBox::Ok)->click();
        } else {
            QCoreApplication::exit(99);
        }
    });

    const int status = runDemo(QStringLiteral("/nonexistent/q7265-port"), {}, diagnostics.get());

    QCOMPARE(status, 1);
    QVERIFY(!mainWindowShown);
    QVERIFY2(boxText.startsWith(QStringLiteral("Cannot open serial port /nonexistent/q7265-port: ")), qPrintable(boxText));
    QVERIFY(boxText.contains(QStringLiteral("--port")));
    QCOMPARE(readAll(diagnostics.get()), QStringLiteral("q7265-demo: ") + boxText + u'\n');
    QVERIFY(QGuiApplication::quitOnLastWindowClosed());
}

void TestDemoStart::startsOnTheReader()
{
    SimulatedReader reader;
    QVERIFY(reader.listen());
    QString focus;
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
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        QWidget *main = topLevel(QStringLiteral("frmMain"));
        auto *send = main ? main->findChild<QPushButton *>(QStringLiteral("cmdRead")) : nullptr;
        auto *request = main ? main->findChild<QLineEdit *>(QStringLiteral("txtRequest")) : nullptr;
        if (!send || !request) {
            QCoreApplication::exit(99);
            return;
        }
        if (!send->isEnabled())
            return;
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
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.at(0), QByteArray("{\"earlier\":true}"));
    QCOMPARE(lines.at(3), QByteArray());
    const QJsonObject reply = QJsonDocument::fromJson(lines.at(1)).object();
    QCOMPARE(reply.value(QStringLiteral("port")).toString(), reader.portName());
    QCOMPARE(reply.value(QStringLiteral("request")).toString(), QStringLiteral("0800030140"));
    QCOMPARE(reply.value(QStringLiteral("frame")).toString(), QStringLiteral("0108000301404BB4"));
    QCOMPARE(reply.value(QStringLiteral("received")).toString(), QStringLiteral("010900030140004AB5"));
    QCOMPARE(reply.value(QStringLiteral("kind")).toString(), QStringLiteral("reply"));
    QCOMPARE(reply.value(QStringLiteral("outcome")).toString(), QStringLiteral("010900030140004AB5"));
    const QJsonObject status = QJsonDocument::fromJson(lines.at(2)).object();
    QCOMPARE(status.value(QStringLiteral("request")).toString(), QStringLiteral("0800040140"));
    QCOMPARE(status.value(QStringLiteral("kind")).toString(), QStringLiteral("status"));
    QCOMPARE(status.value(QStringLiteral("status")).toString(), QStringLiteral("0E"));
    QCOMPARE(status.value(QStringLiteral("outcome")).toString(), QStringLiteral(" Device ID Invalid (0E)"));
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

QTEST_MAIN(TestDemoStart)
#include "tst_demostart.moc"
