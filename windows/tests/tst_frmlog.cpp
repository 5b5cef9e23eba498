/*
 * Checks the session log and the window that shows it, using made-up exchange records and no
 * reader. Records and marks are put into a SessionLog, and the tests compare three views of them:
 * the text the log builds, the text in each open window, and what Copy and Save hand on. The
 * expected texts come from reference files and hold times in UTC, so initTestCase() must set the
 * time zone before a record is turned into text.
 */
#include "frmlog.h"
#include "sessionlog.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QDate>
#include <QScrollBar>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>

namespace {

// 2026-12-22 06:30:00.250 UTC.
constexpr qint64 someMorning = 1797921000250;

// An answered exchange. The frame is the request between a start byte 01 and two check bytes: 01,
// 08, 00, 03, 01 and 40 XORed give 4B, and its complement is B4. The reply ends the same way, in
// 4A B5.
ExchangeRecord reply()
{
    ExchangeRecord record;
    record.startedMs = someMorning;
    record.port = QStringLiteral("/dev/ttyUSB0");
    record.request = QStringLiteral("0800030140");
    record.frame = QByteArray::fromHex("0108000301404BB4");
    record.received = QByteArray::fromHex("010900030140004AB5");
    record.outcome = {ExchangeOutcome::Kind::Reply, QStringLiteral("010900030140004AB5")};
    record.milliseconds = 12.34;
    return record;
}

// An exchange that ended before anything was sent, so frame and received stay unset. It starts 61
// seconds after reply(), at 06:31:01.250, which gives the two blocks different times.
ExchangeRecord refused()
{
    ExchangeRecord record;
    record.startedMs = someMorning + 61'000;
    record.port = QStringLiteral("socket://127.0.0.1:7000");
    record.request = QStringLiteral("080003014");
    record.outcome = {ExchangeOutcome::Kind::Refused, QStringLiteral("Invalid request - odd number of digits")};
    record.milliseconds = 0.02;
    return record;
}

// What the log is to say, from the files beside this test: of each record
// above, and of a repeat run's marks around an exchange with its verdict.
QString expectedText(const char *name)
{
    QFile file(QStringLiteral(TEST_DATA "/") + QLatin1String(name));
    // QVERIFY can only be used in a function returning void, so a reference file that cannot be
    // read ends the whole run here.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(file.fileName()));
    return QString::fromUtf8(file.readAll());
}

QString replyText()
{
    return expectedText("log-reply.ref");
}

QString refusedText()
{
    return expectedText("log-refused.ref");
}

// A log and one window on it. The window refers to the log, so the destructor deletes it first and
// the log goes afterwards as a member. If a test has closed the window, the QPointer is null and
// the delete does nothing; the plain control pointers must not be used from then on.
struct LogWindow {
    LogWindow()
    {
        form = new FrmLog(log);
        text = form->findChild<QPlainTextEdit *>(QStringLiteral("txtLog"));
        copy = form->findChild<QPushButton *>(QStringLiteral("cmdCopy"));
        save = form->findChild<QPushButton *>(QStringLiteral("cmdSave"));
        close = form->findChild<QPushButton *>(QStringLiteral("cmdClose"));
        saved = form->findChild<QLabel *>(QStringLiteral("lblSaved"));
    }
    ~LogWindow() { delete form; }

    // A constructor cannot fail a test, so tests ask here whether every control was found before
    // they use the pointers.
    bool complete() const { return text && copy && save && close && saved; }

    SessionLog log;
    QPointer<FrmLog> form;
    QPlainTextEdit *text = nullptr;
    QPushButton *copy = nullptr;
    QPushButton *save = nullptr;
    QPushButton *close = nullptr;
    QLabel *saved = nullptr;
};

// The words returned for an unreadable file match no log text, so the comparison fails and shows
// the cause.
QByteArray fileContent(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(cannot read)");
}

}

class TestFrmLog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void window();
    void showsTheLogAsItGrows();
    void linkNotesUnderTheirExchange();
    void frameThatNeverWentOut();
    void copies();
    void marksAndVerdicts();
    void followsTheNewest();
    void saves_data();
    void saves();
    void closes_data();
    void closes();
};

void TestFrmLog::initTestCase()
{
    // The file dialog keeps its state in the tests' settings, not the user's.
    QStandardPaths::setTestModeEnabled(true);
    // The log shows local time; the expected texts are in UTC.
    qputenv("TZ", "UTC");
    // Changing the variable is not enough: the C library keeps its own copy of the zone until
    // tzset() reads it again.
    tzset();
}

void TestFrmLog::window()
{
    LogWindow w;
    QVERIFY(w.complete());
    QCOMPARE(w.form->objectName(), QStringLiteral("frmLog"));
    QVERIFY(!w.form->parentWidget());
    QVERIFY(!w.form->isModal());
    QVERIFY(w.form->testAttribute(Qt::WA_DeleteOnClose));
    QVERIFY(w.text->isReadOnly());
    // QFontInfo describes the font really picked on this machine, not the one asked for.
    QVERIFY(QFontInfo(w.text->font()).fixedPitch());
    QVERIFY(!(w.form->windowFlags() & Qt::WindowContextHelpButtonHint));
}

// What the link noted goes under the exchange it came before, a line each.
void TestFrmLog::linkNotesUnderTheirExchange()
{
    ExchangeRecord record = reply();
    record.port = QStringLiteral("rfc2217://rack-pi:7000");
    record.link = QStringList{"the server kept 1200 baud, not 9600", "TLS: Error while reading"};
    QCOMPARE(SessionLog::text(record),
             QString(replyText()).replace("/dev/ttyUSB0", "rfc2217://rack-pi:7000")
                 + "  link      the server kept 1200 baud, not 9600\n"
                   "  link      TLS: Error while reading\n");
}

// A port that would not open sent nothing, but refused nothing either.
void TestFrmLog::frameThatNeverWentOut()
{
    ExchangeRecord record = reply();
    record.frame.reset();
    record.received.clear();
    record.outcome = {ExchangeOutcome::Kind::PortError, QStringLiteral("Port error - /dev/ttyUSB0: No such file or directory")};
    const QString text = SessionLog::text(record);
    // The line ends on both sides make this match the whole line, not a longer one that starts the
    // same way.
    QVERIFY2(text.contains(QStringLiteral("\n  sent      nothing\n")), qPrintable(text));
}

void TestFrmLog::showsTheLogAsItGrows()
{
    LogWindow w;
    QVERIFY(w.complete());
    QCOMPARE(w.text->toPlainText(), QString());
    w.log.append(reply());
    QCOMPARE(SessionLog::text(w.log.records().constFirst()), replyText());
    QCOMPARE(w.text->toPlainText(), replyText());

    // Opened after an exchange, a window shows it; later ones are added to
    // every open window as they end.
    FrmLog late(w.log);
    // This window is on the stack, so Qt must not delete it. Declared after w, it is also
    // destroyed before the log it shows.
    late.setAttribute(Qt::WA_DeleteOnClose, false);
    auto *lateText = late.findChild<QPlainTextEdit *>(QStringLiteral("txtLog"));
    QVERIFY(lateText);
    QCOMPARE(lateText->toPlainText(), replyText());

    w.log.append(refused());
    // A block ends with a line end, so the extra one between two blocks leaves an empty line.
    QCOMPARE(lateText->toPlainText(), replyText() + u'\n' + refusedText());
    QCOMPARE(w.text->toPlainText(), replyText() + u'\n' + refusedText());
    QCOMPARE(w.log.text(), replyText() + u'\n' + refusedText());
}

void TestFrmLog::marksAndVerdicts()
{
    LogWindow w;
    w.log.mark(QStringLiteral("repeat run started"));
    // The verdict travels with its exchange in one call, whereas the marks before and after are
    // entries of their own.
    w.log.append(reply(), {QStringLiteral("Read"), {QStringLiteral("status 00")}, true});
    w.log.mark(QStringLiteral("repeat run ended"));
    const QString whole = expectedText("log-repeat-run.ref");
    QCOMPARE(w.log.text(), whole);
    QCOMPARE(w.text->toPlainText(), whole);
    // And a window opened afterwards shows the same.
    FrmLog late(w.log);
    late.setAttribute(Qt::WA_DeleteOnClose, false);
    QCOMPARE(late.findChild<QPlainTextEdit *>(QStringLiteral("txtLog"))->toPlainText(), whole);
}

void TestFrmLog::followsTheNewest()
{
    LogWindow w;
    // Forty blocks overfill the view. With nothing to scroll, minimum and maximum would be equal
    // and the checks below would prove nothing.
    for (int i = 0; i < 40; ++i)
        w.log.append(reply());
    w.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.form));
    QScrollBar *bar = w.text->verticalScrollBar();
    bar->setValue(bar->maximum());
    w.log.append(refused());
    QCOMPARE(bar->value(), bar->maximum());
    // Scrolled up to read: left there as exchanges come; Ctrl+End follows.
    bar->setValue(0);
    w.log.append(reply());
    QCOMPARE(bar->value(), 0);
    QTest::keyClick(w.form, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(bar->value(), bar->maximum());
}

void TestFrmLog::copies()
{
    LogWindow w;
    w.log.append(reply());
    w.log.append(refused());
    w.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.form));
    // Whatever an earlier test or program left on the clipboard must not pass for the result.
    QGuiApplication::clipboard()->clear();

    QTest::mouseClick(w.copy, Qt::LeftButton);

    QCOMPARE(QGuiApplication::clipboard()->text(), replyText() + u'\n' + refusedText());
    QCOMPARE(w.saved->text(), QStringLiteral("Copied 2 exchanges."));
}

void TestFrmLog::saves_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("written");

    QTest::newRow("to a new file") << "log.txt" << true;
    QTest::newRow("over an old file") << "old.txt" << true;
    QTest::newRow("into a folder that is not there") << "missing/log.txt" << false;
}

void TestFrmLog::saves()
{
    QFETCH(QString, file);
    QFETCH(bool, written);

    const QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(file);
    {
        QFile old(dir.filePath(QStringLiteral("old.txt")));
        QVERIFY(old.open(QIODevice::WriteOnly));
        // Five thousand bytes are far more than one exchange takes, so a save that did not empty
        // the old file first would leave a tail of x.
        old.write(QByteArray(5000, 'x'));
    }
    LogWindow w;
    w.log.append(reply());
    w.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.form));

    // The file is chosen in a dialog of the log window's, as the operator
    // would choose it.
    QTest::mouseClick(w.save, Qt::LeftButton);
    // The click returns while the dialog is still open, so the test can look at it and then answer
    // for the operator.
    auto *dialog = w.form->findChild<QFileDialog *>(QStringLiteral("saveLog"));
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
    // The name offered says the day it was saved.
    QVERIFY2(dialog->selectedFiles().value(0).contains(QStringLiteral("q7265-log-%1-").arg(QDate::currentDate().toString(Qt::ISODate))),
             qPrintable(dialog->selectedFiles().value(0)));
    // Sending the signal directly names the path without the dialog's own checks, so the missing
    // folder reaches the saving code. The signal does not dismiss the dialog, hence the close()
    // after it.
    emit dialog->fileSelected(path);
    dialog->close();

    if (written) {
        QCOMPARE(fileContent(path), replyText().toUtf8());
        QVERIFY2(w.saved->text().startsWith(QStringLiteral("Saved to ")), qPrintable(w.saved->text()));
    } else {
        QVERIFY(!QFile::exists(path));
        QVERIFY2(w.saved->text().startsWith(QStringLiteral("Cannot save ") + path + QStringLiteral(": ")),
                 qPrintable(w.saved->text()));
    }
}

void TestFrmLog::closes_data()
{
    QTest::addColumn<QString>("how");

    QTest::newRow("Close") << "Close";
    QTest::newRow("Enter") << "Enter";
    QTest::newRow("Escape") << "Escape";
    QTest::newRow("close box") << "close box";
}

void TestFrmLog::closes()
{
    QFETCH(QString, how);

    LogWindow w;
    QVERIFY(w.complete());
    w.form->show();
    QVERIFY(QTest::qWaitForWindowActive(w.form));
    QCOMPARE(QApplication::focusWidget(), w.close);
    QVERIFY(w.close->isDefault());

    if (how == QLatin1String("Close"))
        QTest::mouseClick(w.close, Qt::LeftButton);
    else if (how == QLatin1String("Enter"))
        QTest::keyClick(w.close, Qt::Key_Return);
    else if (how == QLatin1String("Escape"))
        QTest::keyClick(w.close, Qt::Key_Escape);
    else
        w.form->close();

    // Deletion comes from the event loop after the window has closed. The destructor of w then
    // finds a null form.
    QTRY_VERIFY(w.form.isNull());
}

QTEST_MAIN(TestFrmLog)
#include "tst_frmlog.moc"
