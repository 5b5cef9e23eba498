#include "demostart.h"
#include "simulatedreader.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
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
    void failureText_data();
    void failureText();
    void portThatWillNotOpen();
    void startsOnTheReader();
};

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

    const int status = runDemo(QStringLiteral("/nonexistent/q7265-port"), diagnostics.get());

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

QTEST_MAIN(TestDemoStart)
#include "tst_demostart.moc"
