/*
 * Drives the repeat window through QTest against a simulated reader and checks the run's tally,
 * its labels, the session log and the main window's buttons. Most tests build a Bench, which opens
 * the main window on a reader and then the repeat window from it; they set the controls, start the
 * run and let the QTRY macros turn the event loop until it settles. The test that pulls the reader
 * builds its own FrmMain, since it needs a reader it can destroy and put back under a known path.
 * Saved settings are shared state between tests, so they are cleared before the first one.
 */
#include "announcer.h"
#include "exchangechart.h"
#include "frmmain.h"
#include "frmrepeat.h"
#include "mainwindowfixture.h"
#include "simulatedreader.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QListWidget>
#include <QFile>
#include "configfolder.h"
#include "frmrequests.h"
#include "readerexchange.h"
#include <QTest>

using namespace std::chrono_literals;
using Kind = ExchangeOutcome::Kind;

// Lets QTest carry a SimBehaviour in a data column, which stores its values as QVariant. The macro
// has to stand at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(SimBehaviour)

namespace {

// The main window on a reader, with the repeat window opened from it by
// its key and its controls found by name.
struct Bench : WindowOnReader {
    using WindowOnReader::WindowOnReader;

    // Opens the main window first, since the repeat window is reached through its R key; if either
    // fails, the control pointers stay null. A test must stop on false, as running() and the
    // controls are used without further checks.
    bool open()
    {
        if (!WindowOnReader::open() || !(repeat = window.openByKey<FrmRepeat>(Qt::Key_R)))
            return false;
        count = repeat->findChild<QSpinBox *>(QStringLiteral("spnCount"));
        interval = repeat->findChild<QSpinBox *>(QStringLiteral("spnInterval"));
        stopOnFailure = repeat->findChild<QCheckBox *>(QStringLiteral("chkStopOnFailure"));
        start = repeat->findChild<QPushButton *>(QStringLiteral("cmdStart"));
        stop = repeat->findChild<QPushButton *>(QStringLiteral("cmdStop"));
        done = repeat->findChild<QLabel *>(QStringLiteral("lblDone"));
        times = repeat->findChild<QLabel *>(QStringLiteral("lblTimes"));
        // findChild gives null for a name it does not find, so a renamed control fails here rather
        // than as a null dereference in the middle of a test.
        return count && interval && stopOnFailure && start && stop && done && times;
    }

    bool running() const { return repeat->run().isRunning(); }

    // Pointers into the open repeat window, which owns the controls; Bench deletes none of them.
    FrmRepeat *repeat = nullptr;
    QSpinBox *count = nullptr;
    QSpinBox *interval = nullptr;
    QCheckBox *stopOnFailure = nullptr;
    QPushButton *start = nullptr;
    QPushButton *stop = nullptr;
    QLabel *done = nullptr;
    QLabel *times = nullptr;
};

}

// QTest runs the private slots in the order declared, initTestCase before the rest. A slot ending
// in _data supplies the rows for the slot of the same name, which then runs once for each row.
class TestFrmRepeat : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void counted_data();
    void counted();
    void interval();
    void untilStopped_data();
    void untilStopped();
    void closingStops();
    void pausedWhileTheReaderIsAway_data();
    void pausedWhileTheReaderIsAway();
    void expectedReplyDecides_data();
    void expectedReplyDecides();
    void requestShownBeforeStart();
    void closingTheMainWindowAsks();
};

void TestFrmRepeat::initTestCase()
{
    // From here QStandardPaths answers with test locations instead of the user's own folders.
    QStandardPaths::setTestModeEnabled(true);
    QSettings().clear();
}

void TestFrmRepeat::counted_data()
{
    QTest::addColumn<SimBehaviour>("behaviour");
    QTest::addColumn<bool>("stopOnFailure");
    // How many of the five requested exchanges are expected to take place: 1 when the run stops at
    // its first failure, otherwise 5.
    QTest::addColumn<qsizetype>("exchanges");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("done");
    QTest::addColumn<QString>("state");

    SimBehaviour status;
    status.status = 0x01;
    // With no failures the label leaves out the failed part altogether; it does not say "0
    // failed".
    QTest::newRow("every one a reply") << SimBehaviour{} << false << qsizetype(5) << Kind::Reply << "5 exchanges done" << "Done.";
    QTest::newRow("failures, not stopping") << status << false << qsizetype(5) << Kind::Status
                                            << "5 exchanges done, 5 failed" << "Done.";
    QTest::newRow("failures, stopping at the first: 1 exchange, and why") << status << true << qsizetype(1) << Kind::Status
        << "1 exchange done, 1 failed" << "Stopped at the first failure, exchange 1: No Token Found (01), not a status-00 reply.";
    QTest::newRow("stopping on failure, none comes") << SimBehaviour{} << true << qsizetype(5) << Kind::Reply
                                                     << "5 exchanges done" << "Done.";
}

void TestFrmRepeat::counted()
{
    QFETCH(SimBehaviour, behaviour);
    QFETCH(bool, stopOnFailure);
    QFETCH(qsizetype, exchanges);
    QFETCH(Kind, kind);
    QFETCH(QString, done);
    QFETCH(QString, state);

    Bench bench(behaviour);
    QVERIFY(bench.open());
    bench.count->setValue(5);
    bench.interval->setValue(0);
    bench.stopOnFailure->setChecked(stopOnFailure);

    QTest::mouseClick(bench.start, Qt::LeftButton);
    // Checked without waiting: the click itself must start the run, before the event loop is
    // entered again.
    QVERIFY(bench.running());
    // The main window's Send waits for the run; Cancel would end it.
    QVERIFY(!bench.window.send->isEnabled());
    QVERIFY(bench.window.cancel->isEnabled());
    QTRY_VERIFY(!bench.running());

    const RunTally &stats = bench.repeat->run().tally();
    QCOMPARE(stats.requests, exchanges);
    QCOMPARE(stats.count(kind), exchanges);
    // The five-byte request 0800030140 reaches the reader as 8 bytes, so 5 exchanges make 40. The
    // exact match also shows that a run stopped after one exchange sent nothing more.
    QCOMPARE(bench.reader.bytesReceived(), 8 * exchanges);
    QCOMPARE(bench.window.form.sessionLog().records().size(), exchanges);
    // The log marks where the run started and ended.
    const QString log = bench.window.form.sessionLog().text();
    QVERIFY2(log.startsWith(QStringLiteral("---- repeat run started: 5 times 0800030140 ----\n")), qPrintable(log));
    // For the row that stops, this expects "ended after 1 exchange, 1 failed: stopped at the first
    // failure". The tick box alone does not decide the ending: the last row has it set, meets no
    // failure and ends in "done". Unlike the label, the log does write "0 failed".
    QVERIFY2(log.endsWith(QStringLiteral("---- repeat run ended after %1, %2 failed: %3 ----\n")
                              .arg(exchanges == 1 ? QStringLiteral("1 exchange") : QStringLiteral("%1 exchanges").arg(exchanges))
                              .arg(kind == Kind::Reply ? 0 : exchanges)
                              .arg(stopOnFailure && kind != Kind::Reply ? QStringLiteral("stopped at the first failure") : QStringLiteral("done"))),
             qPrintable(log.right(200)));
    QCOMPARE(bench.done->text(), done);
    QCOMPARE(bench.repeat->findChild<QLabel *>(QStringLiteral("lblRunState"))->text(), state);
    QVERIFY(bench.times->text().startsWith(QStringLiteral("min ")));
    QVERIFY(bench.window.send->isEnabled());
    QVERIFY(!bench.window.cancel->isEnabled());
    QVERIFY(bench.start->isEnabled());
}

void TestFrmRepeat::interval()
{
    Bench bench;
    QVERIFY(bench.open());
    bench.count->setValue(4);
    bench.interval->setValue(60);
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(bench.start, Qt::LeftButton);
    QTRY_VERIFY(!bench.running());
    // Three pauses between four starts, each at least the interval from
    // the start before it.
    QVERIFY2(clock.elapsed() >= 180, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(bench.repeat->run().tally().requests, 4);
}

void TestFrmRepeat::untilStopped_data()
{
    QTest::addColumn<QString>("how");

    QTest::newRow("Stop") << "stop";
    QTest::newRow("Cancel in the main window") << "cancel";
    QTest::newRow("Escape in the main window") << "escape";
}

void TestFrmRepeat::untilStopped()
{
    QFETCH(QString, how);

    // A silent reader: every exchange waits its whole header wait.
    SimBehaviour silent;
    silent.silent = true;
    Bench bench(silent, {200ms, 100ms});
    QVERIFY(bench.open());
    // Zero is the spin box's special value: no limit on the run, shown as words instead of a
    // number.
    bench.count->setValue(0);
    bench.interval->setValue(0);
    QCOMPARE(bench.count->text(), QStringLiteral("until stopped"));
    QTest::mouseClick(bench.start, Qt::LeftButton);
    QTRY_VERIFY(bench.repeat->run().tally().requests >= 2);
    // The tally counts finished exchanges, the reader counts bytes sent. With 2 finished, more
    // than 16 bytes means a third request is already on its way, so the stop below meets an
    // exchange that is still waiting.
    QTRY_VERIFY(bench.reader.bytesReceived() > 8 * bench.repeat->run().tally().requests);

    if (how == QLatin1String("stop")) {
        QTest::mouseClick(bench.stop, Qt::LeftButton);
    } else if (how == QLatin1String("cancel")) {
        QTest::mouseClick(bench.window.cancel, Qt::LeftButton);
    } else {
        // The repeat window was opened last and may hold the focus. Activation is only a request
        // to the window system, so the test waits for it before sending the key.
        bench.window.form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&bench.window.form));
        QTest::keyClick(&bench.window.form, Qt::Key_Escape);
    }
    // At once, the waiting exchange counted as cancelled.
    QVERIFY(!bench.running());
    const RunTally &stats = bench.repeat->run().tally();
    // The cancelled exchange is part of the total: with 3 requests, 2 timed out and 1 was
    // cancelled.
    QCOMPARE(stats.count(Kind::Cancelled), 1);
    QCOMPARE(stats.count(Kind::Timeout), stats.requests - 1);
    QVERIFY(bench.window.send->isEnabled());
    // A copy, because stats refers to the live tally and would otherwise be compared with itself.
    const qint64 after = stats.requests;
    // Longer than the 200 ms header wait, so an exchange started after the stop would have timed
    // out and been counted by now.
    QTest::qWait(300);
    QCOMPARE(stats.requests, after);
}

void TestFrmRepeat::closingStops()
{
    SimBehaviour silent;
    silent.silent = true;
    // Waits of 30 s outlast the test's own checks, so only closing the window can end the run
    // here, not a timeout.
    Bench bench(silent, {30s, 30s});
    QVERIFY(bench.open());
    bench.count->setValue(0);
    QTest::mouseClick(bench.start, Qt::LeftButton);
    // All 8 bytes of the first request have arrived, so the close falls while its reply is
    // awaited.
    QTRY_COMPARE(bench.reader.bytesReceived(), qint64(8));
    bench.repeat->close();
    // Reads the run through the repeat window after its close(), so closing must hide that window
    // and not delete it.
    QVERIFY(!bench.running());
    QVERIFY(bench.window.send->isEnabled());
}

void TestFrmRepeat::pausedWhileTheReaderIsAway_data()
{
    QTest::addColumn<bool>("resumeWhileAway");

    QTest::newRow("back by itself") << false;
    QTest::newRow("Resume while it is still away, then back") << true;
}

void TestFrmRepeat::pausedWhileTheReaderIsAway()
{
    QFETCH(bool, resumeWhileAway);

    // The reader on a path of its own, pulled during the run and plugged
    // back under the same path.
    const QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("reader"));
    // Held by pointer so that the reader can be destroyed during the run and a new one made on the
    // same path.
    auto reader = std::make_unique<SimulatedReader>();
    QVERIFY(reader->listen(path));
    FrmMain main(path, {500ms, 200ms});
    QVERIFY(main.openPort());
    main.showAtStart();
    FrmRepeat *repeat = main.showRepeat();
    auto *count = repeat->findChild<QSpinBox *>(QStringLiteral("spnCount"));
    auto *interval = repeat->findChild<QSpinBox *>(QStringLiteral("spnInterval"));
    auto *resume = repeat->findChild<QPushButton *>(QStringLiteral("cmdResume"));
    auto *state = repeat->findChild<QLabel *>(QStringLiteral("lblRunState"));
    QVERIFY(count && interval && resume && state);
    count->setValue(12);
    interval->setValue(20);
    // A reference to the live run, so each later check sees its present state.
    const RepeatRun &run = repeat->run();
    repeat->startRun();
    QTRY_VERIFY(run.tally().requests >= 3);

    // Gone with its path, as a device is: the terminal's number may be
    // another's before long.
    reader.reset();
    QFile::remove(path);
    QTRY_COMPARE_WITH_TIMEOUT(run.state(), RepeatRun::State::Paused, 5000);
    QVERIFY2(state->text().startsWith(QStringLiteral("Reader lost, waiting…")), qPrintable(state->text()));
    QCOMPARE(repeat->findChild<Announcer *>()->said(), state->text());
    QVERIFY(resume->isEnabled());
    // Paused: the rest of the run is not used up while the reader is away.
    const qsizetype atPause = run.tally().requests;
    // At most 9 exchanges are left, 20 ms apart, so a run that went on regardless would have moved
    // the count well within 400 ms.
    QTest::qWait(400);
    QCOMPARE(run.tally().requests, atPause);
    // Something must be left to do, or the return of the reader would prove nothing.
    QVERIFY(run.tally().requests < 12);
    if (resumeWhileAway) {
        QTest::mouseClick(resume, Qt::LeftButton);
        // Resuming with the reader still away spends exactly one exchange, which cannot succeed,
        // and the run goes back to being paused.
        QTRY_COMPARE(run.tally().requests, atPause + 1);
        QCOMPARE(run.state(), RepeatRun::State::Paused);
    }

    reader = std::make_unique<SimulatedReader>();
    QVERIFY(reader->listen(path));
    // The run must pick up by itself once the path is back; the long limit leaves time for the
    // port to be found and opened again.
    QTRY_COMPARE_WITH_TIMEOUT(run.state(), RepeatRun::State::Idle, 20000);
    QCOMPARE(run.ending(), RepeatRun::Ending::Done);
    QCOMPARE(run.tally().requests, 12);
    // Allows for exchanges lost around the unplugging: at least 9 replies of 12, or 8 when Resume
    // spent one more while the reader was away.
    QVERIFY(run.tally().count(ExchangeOutcome::Kind::Reply) >= 12 - (resumeWhileAway ? 3 : 2) - 1);
}

void TestFrmRepeat::expectedReplyDecides_data()
{
    QTest::addColumn<QString>("expect");
    QTest::addColumn<int>("exchanges");
    QTest::addColumn<QString>("state");

    // 0800040140 names another device: the reader says status 0E.
    QTest::newRow("expects status 0E and gets it: every one passes") << "expect status 0E\n" << 4 << "Done.";
    QTest::newRow("expects status 00: stops at the first, and says why") << "expect status 00\n" << 1
        << "Stopped at the first failure, exchange 1: Device ID Invalid (0E), not as expected (status 00).";
    QTest::newRow("no expectation: a status-00 reply passes, and this is none") << "" << 1
        << "Stopped at the first failure, exchange 1: Device ID Invalid (0E), not a status-00 reply.";
}

// Shows that the saved request's own expectation decides what counts as a failure: with stop on
// failure set, status 0E passes all 4 exchanges when expected and ends the run after 1 when not.
void TestFrmRepeat::expectedReplyDecides()
{
    QFETCH(QString, expect);
    QFETCH(int, exchanges);
    QFETCH(QString, state);

    QSettings().clear();
    QFile saved(configFile(QStringLiteral("saved-requests.txt")));
    QVERIFY(saved.open(QIODevice::WriteOnly));
    // One saved entry: a name line, the request in hex and, if the row has one, its expect line.
    // It is written and closed before any window exists, so the windows find it complete.
    saved.write("# name: Other device\n0800040140\n" + expect.toUtf8());
    saved.close();
    Bench bench;
    QVERIFY(bench.open());
    FrmRequests *requests = bench.window.form.showRequests();
    auto *list = requests->findChild<QListWidget *>(QStringLiteral("lstSaved"));
    QVERIFY(list);
    list->setCurrentRow(0);
    // Return on the selected row takes the saved request, with its expectation, as the one the
    // repeat run will send.
    QTest::keyClick(list, Qt::Key_Return);
    bench.count->setValue(4);
    bench.interval->setValue(0);
    bench.stopOnFailure->setChecked(true);
    bench.repeat->startRun();
    QTRY_VERIFY(!bench.running());
    QCOMPARE(bench.repeat->run().tally().requests, exchanges);
    QCOMPARE(bench.repeat->findChild<QLabel *>(QStringLiteral("lblRunState"))->text(), state);
    // Keeps the entry from being found by whatever runs next.
    QFile::remove(configFile(QStringLiteral("saved-requests.txt")));
}

void TestFrmRepeat::requestShownBeforeStart()
{
    Bench bench;
    QVERIFY(bench.open());
    auto *shown = bench.repeat->findChild<QLabel *>(QStringLiteral("lblRepeatRequest"));
    auto *request = bench.window.form.findChild<QLineEdit *>(QStringLiteral("txtRequest"));
    QVERIFY(shown && request);
    QCOMPARE(shown->text(), QStringLiteral("Request 0800030140, passing by a status-00 reply"));
    // Follows the main window's field before Start, as typed there.
    request->setText(QStringLiteral("0A0B"));
    QCOMPARE(shown->text(), QStringLiteral("Request 0A0B, passing by a status-00 reply"));
}

void TestFrmRepeat::closingTheMainWindowAsks()
{
    SimBehaviour silent;
    silent.silent = true;
    Bench bench(silent, {30s, 30s});
    QVERIFY(bench.open());
    bench.count->setValue(0);
    bench.repeat->startRun();
    QTRY_COMPARE(bench.reader.bytesReceived(), qint64(8));
    // Alt+F4 on the main window: asked, and No keeps the run and the window.
    QVERIFY(!bench.window.form.close());
    QMessageBox *ask = nullptr;
    // The lookup sits inside the retry, so it is repeated until the box exists and is visible.
    QTRY_VERIFY((ask = bench.window.form.findChild<QMessageBox *>(QStringLiteral("askClose"))) && ask->isVisible());
    ask->button(QMessageBox::No)->click();
    QVERIFY(bench.running());
    QVERIFY(bench.window.form.isVisible());
    // Yes ends the run and closes the window.
    QVERIFY(!bench.window.form.close());
    // Looked up anew instead of reusing the pointer: a box already answered with No need not live
    // on.
    QTRY_VERIFY((ask = bench.window.form.findChild<QMessageBox *>(QStringLiteral("askClose"))) && ask->isVisible());
    ask->button(QMessageBox::Yes)->click();
    QTRY_VERIFY(!bench.window.form.isVisible());
    QVERIFY(!bench.running());
}

// Supplies main() with the application object that widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestFrmRepeat)
#include "tst_frmrepeat.moc"
