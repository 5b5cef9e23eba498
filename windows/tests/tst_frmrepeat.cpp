#include "exchangechart.h"
#include "frmmain.h"
#include "frmrepeat.h"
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
#include <QTest>

using namespace std::chrono_literals;
using Kind = ExchangeOutcome::Kind;

Q_DECLARE_METATYPE(SimBehaviour)

namespace {

struct Bench {
    explicit Bench(const SimBehaviour &behaviour = {}, ExchangeWaits waits = {}) : reader(behaviour)
    {
        listening = reader.listen();
        main = std::make_unique<FrmMain>(reader.portName(), waits);
        send = main->findChild<QPushButton *>(QStringLiteral("cmdRead"));
        cancel = main->findChild<QPushButton *>(QStringLiteral("cmdCancel"));
    }

    bool open()
    {
        if (!listening || !send || !cancel || !main->openPort())
            return false;
        main->showAtStart();
        if (!QTest::qWaitForWindowActive(main.get()))
            return false;
        QTest::keyClick(main.get(), Qt::Key_R, Qt::ControlModifier);
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *found = qobject_cast<FrmRepeat *>(w); found && found->isVisible())
                repeat = found;
        }
        if (!repeat)
            return false;
        count = repeat->findChild<QSpinBox *>(QStringLiteral("spnCount"));
        interval = repeat->findChild<QSpinBox *>(QStringLiteral("spnInterval"));
        stopOnFailure = repeat->findChild<QCheckBox *>(QStringLiteral("chkStopOnFailure"));
        start = repeat->findChild<QPushButton *>(QStringLiteral("cmdStart"));
        stop = repeat->findChild<QPushButton *>(QStringLiteral("cmdStop"));
        done = repeat->findChild<QLabel *>(QStringLiteral("lblDone"));
        times = repeat->findChild<QLabel *>(QStringLiteral("lblTimes"));
        return count && interval && stopOnFailure && start && stop && done && times;
    }

    bool running() const { return repeat->run().isRunning(); }

    SimulatedReader reader;
    bool listening = false;
    std::unique_ptr<FrmMain> main;
    QPushButton *send = nullptr;
    QPushButton *cancel = nullptr;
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
};

void TestFrmRepeat::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QSettings().clear();
}

void TestFrmRepeat::counted_data()
{
    QTest::addColumn<SimBehaviour>("behaviour");
    QTest::addColumn<bool>("stopOnFailure");
    QTest::addColumn<qsizetype>("exchanges");
    QTest::addColumn<Kind>("kind");

    SimBehaviour status;
    status.status = 0x01;
    QTest::newRow("every one a reply") << SimBehaviour{} << false << qsizetype(5) << Kind::Reply;
    QTest::newRow("failures, not stopping") << status << false << qsizetype(5) << Kind::Status;
    QTest::newRow("failures, stopping at the first") << status << true << qsizetype(1) << Kind::Status;
    QTest::newRow("stopping on failure, none comes") << SimBehaviour{} << true << qsizetype(5) << Kind::Reply;
}

void TestFrmRepeat::counted()
{
    QFETCH(SimBehaviour, behaviour);
    QFETCH(bool, stopOnFailure);
    QFETCH(qsizetype, exchanges);
    QFETCH(Kind, kind);

    Bench bench(behaviour);
    QVERIFY(bench.open());
    bench.count->setValue(5);
    bench.interval->setValue(0);
    bench.stopOnFailure->setChecked(stopOnFailure);

    QTest::mouseClick(bench.start, Qt::LeftButton);
    QVERIFY(bench.running());
    // The main window's Send waits for the run; Cancel would end it.
    QVERIFY(!bench.send->isEnabled());
    QVERIFY(bench.cancel->isEnabled());
    QTRY_VERIFY(!bench.running());

    const RepeatStats &stats = bench.repeat->run().stats();
    QCOMPARE(stats.count(), exchanges);
    QCOMPARE(stats.count(kind), exchanges);
    QCOMPARE(bench.reader.bytesReceived(), 8 * exchanges);
    QCOMPARE(bench.main->sessionLog().records().size(), exchanges);
    QCOMPARE(bench.done->text(), QStringLiteral("%1 exchanges done").arg(exchanges));
    QVERIFY(bench.times->text().startsWith(QStringLiteral("min ")));
    QVERIFY(bench.send->isEnabled());
    QVERIFY(!bench.cancel->isEnabled());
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
    QCOMPARE(bench.repeat->run().stats().count(), 4);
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
    bench.count->setValue(0);
    bench.interval->setValue(0);
    QCOMPARE(bench.count->text(), QStringLiteral("until stopped"));
    QTest::mouseClick(bench.start, Qt::LeftButton);
    QTRY_VERIFY(bench.repeat->run().stats().count() >= 2);
    QTRY_VERIFY(bench.reader.bytesReceived() > 8 * bench.repeat->run().stats().count());

    if (how == QLatin1String("stop")) {
        QTest::mouseClick(bench.stop, Qt::LeftButton);
    } else if (how == QLatin1String("cancel")) {
        QTest::mouseClick(bench.cancel, Qt::LeftButton);
    } else {
        bench.main->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(bench.main.get()));
        QTest::keyClick(bench.main.get(), Qt::Key_Escape);
    }
    // At once, the waiting exchange counted as cancelled.
    QVERIFY(!bench.running());
    const RepeatStats &stats = bench.repeat->run().stats();
    QCOMPARE(stats.count(Kind::Cancelled), 1);
    QCOMPARE(stats.count(Kind::Timeout), stats.count() - 1);
    QVERIFY(bench.send->isEnabled());
    const qsizetype after = stats.count();
    QTest::qWait(300);
    QCOMPARE(stats.count(), after);
}

void TestFrmRepeat::closingStops()
{
    SimBehaviour silent;
    silent.silent = true;
    Bench bench(silent, {30s, 30s});
    QVERIFY(bench.open());
    bench.count->setValue(0);
    QTest::mouseClick(bench.start, Qt::LeftButton);
    QTRY_COMPARE(bench.reader.bytesReceived(), qint64(8));
    bench.repeat->close();
    QVERIFY(!bench.running());
    QVERIFY(bench.send->isEnabled());
}

QTEST_MAIN(TestFrmRepeat)
#include "tst_frmrepeat.moc"
