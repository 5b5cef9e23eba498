// A lost port opened again by itself: a serial device that comes back under
// the same by-id style name on another terminal, and a serial server that
// answers again; the tries growing apart up to their longest, and a try at
// once when asked.

#include "linkrecovery.h"
#include "portwait.h"
#include "outcomeprint.h"
#include "ser2netrelay.h"
#include "simulatedreader.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;
using LinkState = ReaderExchange::LinkState;

namespace {

constexpr ExchangeWaits quickWaits{1000ms, 500ms};
// The first delay and the longest: doubling from 50 ms gives 100, 200 and then 400, where it
// stays.
constexpr LinkRecovery::Delays quickDelays{50ms, 400ms};
const QString request = QStringLiteral("0800030140");

// Runs one exchange to its end and returns its outcome. When none comes within 5 s it returns a
// made-up Timeout, so that a caller expecting a Reply fails on the comparison instead of reading
// an empty spy.
ExchangeOutcome run(ReaderExchange &exchange)
{
    QSignalSpy finished(&exchange, &ReaderExchange::finished);
    exchange.start(request);
    if (!finished.wait(5000))
        return {ExchangeOutcome::Kind::Timeout, QStringLiteral("<no outcome>")};
    return finished.first().first().value<ExchangeRecord>().outcome;
}

// The delays announced so far, in milliseconds and in order, taken from the second argument of
// retryScheduled.
QList<qint64> delaysOf(const QSignalSpy &spy)
{
    QList<qint64> delays;
    for (const QList<QVariant> &call : spy)
        delays.append(call.at(1).value<std::chrono::milliseconds>().count());
    return delays;
}

}

class LinkRecoveryTest : public QObject
{
    Q_OBJECT

private slots:
    void deviceComesBackUnderItsName()
    {
        QTemporaryDir dir;
        const QString byId = dir.filePath(QStringLiteral("usb-Q7265_Reader_A1B2-if00-port0"));
        SimBehaviour hangsUp;
        // The reader still answers the first request and then hangs up, so the run below ends in a
        // Reply and the link fails only afterwards.
        hangsUp.hangupOn = 1;
        SimulatedReader reader(hangsUp);
        QVERIFY2(reader.listen(byId), qPrintable(reader.errorString()));
        const QString firstTerminal = reader.terminalPath();

        ReaderExchange exchange(byId, quickWaits);
        LinkRecovery recovery(exchange, quickDelays);
        QSignalSpy scheduled(&recovery, &LinkRecovery::retryScheduled);
        QCOMPARE(run(exchange).kind, ExchangeOutcome::Kind::Reply);
        QTRY_COMPARE(exchange.linkState(), LinkState::Failed);
        // Back to the default behaviour, so that the reader stays for the exchange at the end.
        reader.setBehaviour({});
        QTRY_COMPARE(exchange.linkState(), LinkState::Open);
        QVERIFY(!scheduled.isEmpty());
        // The name is the same but the terminal behind it is not: the link must have followed the
        // name again rather than kept the old path.
        QVERIFY(reader.terminalPath() != firstTerminal);
        QVERIFY(!recovery.nextTry());
        QCOMPARE(run(exchange).kind, ExchangeOutcome::Kind::Reply);
    }

    void serverAnswersAgain()
    {
        SimulatedReader reader;
        QVERIFY2(reader.listen(), qPrintable(reader.errorString()));
        Ser2NetRelay relay(reader.terminalPath(), Ser2NetRelay::Kind::Raw);
        QVERIFY2(relay.start(), qPrintable(relay.errorString()));
        ReaderExchange exchange(relay.url(), quickWaits);
        LinkRecovery recovery(exchange, quickDelays);
        QSignalSpy scheduled(&recovery, &LinkRecovery::retryScheduled);
        exchange.openLink();
        QTRY_COMPARE(exchange.linkState(), LinkState::Open);

        // The first delay is announced at the loss and the next ones after refused tries, so the
        // fourth comes no sooner than 50 + 100 + 200 = 350 ms from here.
        relay.stop();
        // Lost, then refused at each try, further apart each time.
        QTRY_VERIFY_WITH_TIMEOUT(scheduled.size() >= 4, 5000);
        QCOMPARE(exchange.linkError(), QStringLiteral("Connection refused"));
        QVERIFY(recovery.nextTry().has_value());
        QVERIFY2(relay.start(), qPrintable(relay.errorString()));
        QTRY_COMPARE_WITH_TIMEOUT(exchange.linkState(), LinkState::Open, 3000);
        // Only the first four are compared, because a slow restart of the relay may add further
        // tries of 400 ms.
        QCOMPARE(delaysOf(scheduled).first(4), (QList<qint64>{50, 100, 200, 400}));
        QCOMPARE(run(exchange).kind, ExchangeOutcome::Kind::Reply);
    }

    void delaysGrowToTheLongestAndStartAgainOnceOpen()
    {
        QTemporaryDir dir;
        const QString device = dir.filePath(QStringLiteral("ttyUSB-later"));
        ReaderExchange exchange(device, quickWaits);
        LinkRecovery recovery(exchange, quickDelays);
        QSignalSpy scheduled(&recovery, &LinkRecovery::retryScheduled);
        exchange.openLink();
        // Six announcements take at least 50 + 100 + 200 + 400 + 400 = 1150 ms; the last three
        // show that the delay stops growing at 400.
        QTRY_VERIFY_WITH_TIMEOUT(scheduled.size() >= 6, 5000);
        QCOMPARE(delaysOf(scheduled).first(6), (QList<qint64>{50, 100, 200, 400, 400, 400}));

        SimulatedReader reader;
        QVERIFY2(reader.listen(device), qPrintable(reader.errorString()));
        QTRY_COMPARE_WITH_TIMEOUT(exchange.linkState(), LinkState::Open, 2000);
        // Emptied so that the first entry at the end belongs to the second loss.
        scheduled.clear();
        // A link closed on request is not a lost one: no try may be pending after it.
        exchange.closeLink();
        QVERIFY(!recovery.nextTry());
        // Gone again after it opened: the first delay once more.
        QVERIFY(QFile::remove(device));
        exchange.openLink();
        QTRY_VERIFY(!scheduled.isEmpty());
        // 50 and not 400: the successful opening in between has set the delay back.
        QCOMPARE(delaysOf(scheduled).first(), 50);
    }

    // An operator's Send does not wait for the next try.
    void tryNowOpensAtOnce()
    {
        QTemporaryDir dir;
        const QString device = dir.filePath(QStringLiteral("ttyUSB-later"));
        ReaderExchange exchange(device, quickWaits);
        // Delays far beyond the 1000 ms allowed at the end, so that only tryNow() can have opened
        // the link in time.
        LinkRecovery recovery(exchange, {10s, 30s});
        exchange.openLink();
        // Checked without waiting: opening a device path that does not exist fails before
        // openLink() returns.
        QCOMPARE(exchange.linkState(), LinkState::Failed);
        QVERIFY(recovery.nextTry().has_value());
        SimulatedReader reader;
        QVERIFY2(reader.listen(device), qPrintable(reader.errorString()));
        recovery.tryNow();
        QTRY_COMPARE_WITH_TIMEOUT(exchange.linkState(), LinkState::Open, 1000);
    }

    void portWaitTriesUntilTheLimit_data()
    {
        QTest::addColumn<int>("appearsAfterMs");
        QTest::addColumn<int>("limitMs");
        QTest::addColumn<bool>("opens");
        QTest::newRow("a device that appears within the limit") << 600 << 3000 << true;
        // -1 stands for a device that never appears.
        QTest::newRow("a device that does not appear in time") << -1 << 700 << false;
    }

    void portWaitTriesUntilTheLimit()
    {
        QFETCH(int, appearsAfterMs);
        QFETCH(int, limitMs);
        QFETCH(bool, opens);
        QTemporaryDir dir;
        const QString device = dir.filePath(QStringLiteral("ttyACM-booting"));
        SimulatedReader reader;
        // The reader is the timer's context, so the call is dropped if the reader goes first.
        if (appearsAfterMs >= 0)
            QTimer::singleShot(appearsAfterMs, &reader, [&] { reader.listen(device); });

        ReaderExchange exchange(device, quickWaits);
        PortWait wait(exchange, std::chrono::milliseconds(limitMs));
        bool gaveUp = false;
        // PortWait is asked after each failure; true means that another try will follow, false
        // that the limit has passed. Connected before openLink(), which may report the first
        // failure before it returns.
        connect(&exchange, &ReaderExchange::linkStateChanged, this, [&](LinkState state) {
            if (state == LinkState::Failed && !wait.tryAgain())
                gaveUp = true;
        });
        exchange.openLink();
        // Either ending stops the wait. The extra second leaves room for the last try: with a
        // limit of 700 ms the test gives up at 1700.
        QTRY_VERIFY_WITH_TIMEOUT(gaveUp || exchange.linkState() == LinkState::Open, limitMs + 1000);
        QCOMPARE(exchange.linkState() == LinkState::Open, opens);
    }
};

QTEST_GUILESS_MAIN(LinkRecoveryTest)
#include "tst_linkrecovery.moc"
