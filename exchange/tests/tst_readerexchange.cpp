#include "behaving.h"
#include "frames.h"
#include "outcomeprint.h"
#include "readerexchange.h"
#include "readerlink.h"
#include "ser2netrelay.h"
#include "simulatedreader.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <poll.h>

using namespace std::chrono_literals;
using Kind = ExchangeOutcome::Kind;

Q_DECLARE_METATYPE(SimBehaviour)
Q_DECLARE_METATYPE(ExchangeWaits)
Q_DECLARE_METATYPE(ReaderExchange::Wait)

namespace {

// Short enough to keep the suite quick, long enough that a loaded machine
// still delivers a whole reply inside them.
constexpr ExchangeWaits quickWaits{400ms, 300ms};
// Longer than the simulator's delay before it hangs up.
constexpr ExchangeWaits hangupWaits{2000ms, 2000ms};

const QString defaultRequest = QStringLiteral("0800030140");
const QString defaultReply = QStringLiteral("010900030140004AB5");

// The longest frame the length field can describe: 4095 bytes.
QByteArray longestReply()
{
    QByteArray frame = QByteArray::fromHex("01FF0F03014000");
    for (int i = 0; frame.size() < 4093; ++i)
        frame.append(char(i));
    return TestFrames::withLrc(frame);
}

// Calls `handler` on the exchange's signal of that name.
QMetaObject::Connection onSignal(ReaderExchange &exchange, const QString &signal, const std::function<void()> &handler)
{
    ReaderExchange *e = &exchange;
    if (signal == u"requestFramed")
        return QObject::connect(e, &ReaderExchange::requestFramed, e, handler);
    if (signal == u"linkStateChanged")
        return QObject::connect(e, &ReaderExchange::linkStateChanged, e, handler);
    if (signal == u"requestSent")
        return QObject::connect(e, &ReaderExchange::requestSent, e, handler);
    if (signal == u"waitStarted")
        return QObject::connect(e, &ReaderExchange::waitStarted, e, handler);
    if (signal == u"replyRead")
        return QObject::connect(e, &ReaderExchange::replyRead, e, handler);
    return {};
}

// A simulated reader on a pseudo-terminal and an exchange on its port: the
// whole path a reply travels. With a link the port keeps its name when the
// reader hangs up and comes back on a new terminal.
struct Rig {
    explicit Rig(const SimBehaviour &behaviour, ExchangeWaits waits = quickWaits, bool viaLink = false)
        : reader(behaviour),
          listening(reader.listen(viaLink ? linkDir.filePath(QStringLiteral("reader")) : QString())),
          exchange(reader.portName(), waits)
    {
    }

    bool open()
    {
        if (!listening)
            return false;
        exchange.openLink();
        return exchange.linkState() == ReaderExchange::LinkState::Open;
    }

    // The exchange's link, for looking behind it.
    ReaderLink *link() const { return exchange.findChild<ReaderLink *>(); }

    ExchangeOutcome run(const QString &request)
    {
        QSignalSpy finished(&exchange, &ReaderExchange::finished);
        exchange.start(request);
        const auto limit = exchange.waits().header + exchange.waits().body + 2s;
        if (!finished.wait(int(std::chrono::milliseconds(limit).count())))
            return {Kind::Timeout, QStringLiteral("<no outcome was signalled>")};
        return finished.first().first().value<ExchangeRecord>().outcome;
    }

    QTemporaryDir linkDir;
    SimulatedReader reader;
    bool listening;
    ReaderExchange exchange;
};

}

class ReaderExchangeTest : public QObject
{
    Q_OBJECT

private slots:
    void waitsDefaultToTheLongestTheReaderMayTake()
    {
        const ReaderExchange exchange(QStringLiteral("/dev/null"));
        QCOMPARE(exchange.waits().header, 5s);
        QCOMPARE(exchange.waits().body, 2s);
    }

    void outcomes_data()
    {
        QTest::addColumn<SimBehaviour>("behaviour");
        QTest::addColumn<QString>("request");
        QTest::addColumn<ExchangeOutcome>("outcome");

        const auto reply = [](const QString &hex) { return ExchangeOutcome{Kind::Reply, hex}; };
        const auto status = [](const char *text) { return ExchangeOutcome{Kind::Status, QString::fromLatin1(text)}; };
        const ExchangeOutcome timeout{Kind::Timeout, QStringLiteral("Timeout - No response")};
        const ExchangeOutcome badChecksum{Kind::BadChecksum, QStringLiteral(" Bad Checksum")};

        QTest::newRow("success") << SimBehaviour{} << defaultRequest << reply(defaultReply);
        QTest::newRow("request data comes back")
            << SimBehaviour{} << "0A000301401234" << reply("010B000301400012346E91");
        QTest::newRow("lower-case request") << SimBehaviour{} << "0a000301401234" << reply("010B000301400012346E91");
        QTest::newRow("status")
            << behaving([](auto &b) { b.status = 0x2D; }) << defaultRequest
            << status(" 14443 Token Has Insufficient Power (2D)");
        QTest::newRow("unknown status")
            << behaving([](auto &b) { b.status = 0x0A; }) << defaultRequest << status(" Unknown error (0A)");
        QTest::newRow("request for another device")
            << SimBehaviour{} << "0800040140" << status(" Device ID Invalid (0E)");
        QTest::newRow("bad checksum") << behaving([](auto &b) { b.corruptLrc = true; }) << defaultRequest << badChecksum;
        QTest::newRow("bad device")
            << behaving([](auto &b) { b.device = 0x04; }) << defaultRequest
            << ExchangeOutcome{Kind::BadDevice, QStringLiteral(" Bad Device  - 04")};
        QTest::newRow("silent reader") << behaving([](auto &b) { b.silent = true; }) << defaultRequest << timeout;
        QTest::newRow("three bytes are no reply")
            << behaving([](auto &b) { b.truncateTo = 3; }) << defaultRequest << timeout;
        QTest::newRow("four bytes are checked as a reply")
            << behaving([](auto &b) { b.truncateTo = 4; }) << defaultRequest << badChecksum;
        QTest::newRow("body never comes")
            << behaving([](auto &b) { b.truncateTo = 6; }) << defaultRequest << badChecksum;
        QTest::newRow("one byte at a time")
            << behaving([](auto &b) { b.byteGap = 2ms; }) << defaultRequest << reply(defaultReply);
        QTest::newRow("pause inside the header")
            << behaving([](auto &b) { b.splitAt = 3; b.splitPause = 100ms; }) << defaultRequest << reply(defaultReply);
        QTest::newRow("pause before the body")
            << behaving([](auto &b) { b.splitAt = 6; b.splitPause = 100ms; }) << defaultRequest << reply(defaultReply);
        QTest::newRow("last bytes cross the body wait")
            << behaving([](auto &b) { b.splitAt = 7; b.splitPause = 600ms; }) << defaultRequest << badChecksum;
        QTest::newRow("stray bytes after the reply stay out of it")
            << behaving([](auto &b) { b.stray = QByteArray::fromHex("55AA01"); }) << defaultRequest
            << reply(defaultReply);
        QTest::newRow("length 6 has no body")
            << behaving([](auto &b) { b.fixedReply = QByteArray::fromHex("0106000304FB"); }) << defaultRequest
            << status(" Unknown error ()");
        QTest::newRow("length below 6 takes what is waiting")
            << behaving([](auto &b) { b.fixedReply = QByteArray::fromHex("0105000300000007F8"); })
            << defaultRequest << reply("0105000300000007F8");
        QTest::newRow("longest frame is kept whole")
            << behaving([](auto &b) { b.fixedReply = longestReply(); }) << defaultRequest
            << reply(QString::fromLatin1(longestReply().toHex().toUpper()));
        QTest::newRow("length 4095 with a short body")
            << behaving([](auto &b) { b.fixedReply = QByteArray::fromHex("01FF0F03014000B34C"); })
            << defaultRequest << reply("01FF0F03014000B34C");
    }

    void outcomes()
    {
        QFETCH(SimBehaviour, behaviour);
        QFETCH(QString, request);
        QFETCH(ExchangeOutcome, outcome);

        Rig rig(behaviour);
        QVERIFY2(rig.open(), qPrintable(rig.reader.errorString() + rig.exchange.linkError()));
        QSignalSpy sent(&rig.exchange, &ReaderExchange::requestSent);
        QCOMPARE(rig.run(request), outcome);
        QCOMPARE(sent.count(), 1);
        QVERIFY(!rig.exchange.isRunning());
    }

    void requestSentCarriesTheFrame()
    {
        Rig rig({});
        QVERIFY(rig.open());
        QSignalSpy sent(&rig.exchange, &ReaderExchange::requestSent);
        rig.run(defaultRequest);
        QCOMPARE(sent.count(), 1);
        QCOMPARE(sent.first().at(0).toByteArray(), QByteArray::fromHex("0108000301404BB4"));
    }

    // The line and tag a caller gives come back with the record, also when
    // the exchange never reaches the reader.
    void recordCarriesLineAndTag()
    {
        Rig rig({});
        QVERIFY(rig.open());
        QSignalSpy finished(&rig.exchange, &ReaderExchange::finished);
        rig.exchange.start(defaultRequest, RequestForm::Typed, 7, 42);
        QVERIFY(finished.wait());
        rig.exchange.refuse(QStringLiteral("00..."), QStringLiteral("Invalid request - too long"), 8, 43);
        QCOMPARE(finished.size(), 1);  // never from inside refuse()
        QVERIFY(finished.wait());
        QCOMPARE(finished.size(), 2);
        const auto first = finished.at(0).at(0).value<ExchangeRecord>();
        QCOMPARE(first.line, 7);
        QCOMPARE(finished.at(0).at(1).toULongLong(), 42u);
        QCOMPARE(first.outcome.text, defaultReply);
        const auto second = finished.at(1).at(0).value<ExchangeRecord>();
        QCOMPARE(second.line, 8);
        QCOMPARE(finished.at(1).at(1).toULongLong(), 43u);
        QCOMPARE(second.outcome, (ExchangeOutcome{Kind::Refused, QStringLiteral("Invalid request - too long")}));
        QCOMPARE(second.frame, std::nullopt);
        QCOMPARE(second.request, QStringLiteral("00..."));
    }

    // Exchanges never nest: a start() while one runs is no second exchange,
    // and gets no answer of its own.
    void startWhileRunningIsIgnored()
    {
        Rig rig(behaving([](auto &b) { b.splitAt = 3; b.splitPause = 100ms; }));
        QVERIFY(rig.open());
        QSignalSpy finished(&rig.exchange, &ReaderExchange::finished);
        rig.exchange.start(defaultRequest, RequestForm::Typed, {}, 1);
        rig.exchange.start(QStringLiteral("0800040140"), RequestForm::Typed, {}, 2);
        QVERIFY(finished.wait());
        QCOMPARE(finished.first().at(0).value<ExchangeRecord>().outcome.text, defaultReply);
        QCOMPARE(finished.first().at(1).toULongLong(), 1u);
        QVERIFY(!finished.wait(300));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(rig.reader.bytesReceived(), 8);
    }

    void refusedRequestsSendNothing_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("bad character") << "08 00" << "Invalid request - bad character at position 3";
        QTest::newRow("odd number of digits") << "080" << "Invalid request - odd number of digits";
        QTest::newRow("too long") << QString(32762, u'0') << "Invalid request - too long";
    }

    void refusedRequestsSendNothing()
    {
        QFETCH(QString, request);
        QFETCH(QString, refusal);

        Rig rig({});
        QVERIFY(rig.open());
        QSignalSpy sent(&rig.exchange, &ReaderExchange::requestSent);
        QSignalSpy finished(&rig.exchange, &ReaderExchange::finished);
        rig.exchange.start(request);
        QCOMPARE(finished.count(), 0);  // never from inside start()
        QVERIFY(finished.wait());
        QCOMPARE(finished.first().first().value<ExchangeRecord>().outcome, (ExchangeOutcome{Kind::Refused, refusal}));
        QCOMPARE(sent.count(), 0);
        QTest::qWait(50);
        QCOMPARE(rig.reader.bytesReceived(), 0);
        QCOMPARE(rig.run(defaultRequest).text, defaultReply);
    }

    void bytesLeftOnTheLineAreDroppedByTheNextExchange_data()
    {
        QTest::addColumn<SimBehaviour>("behaviour");
        QTest::addColumn<QString>("firstOutcome");
        QTest::addColumn<QByteArray>("noise");
        QTest::addColumn<qint64>("sent");
        QTest::newRow("stray bytes after a reply")
            << behaving([](auto &b) { b.stray = QByteArray::fromHex("55AA01"); }) << defaultReply << QByteArray() << 12ll;
        QTest::newRow("reply tail after the body wait")
            << behaving([](auto &b) { b.splitAt = 7; b.splitPause = 600ms; }) << " Bad Checksum" << QByteArray() << 9ll;
        QTest::newRow("noise between exchanges")
            << SimBehaviour{} << defaultReply << QByteArray::fromHex("FF0106") << 12ll;
    }

    void bytesLeftOnTheLineAreDroppedByTheNextExchange()
    {
        QFETCH(SimBehaviour, behaviour);
        QFETCH(QString, firstOutcome);
        QFETCH(QByteArray, noise);
        QFETCH(qint64, sent);

        Rig rig(behaviour);
        QVERIFY(rig.open());
        QCOMPARE(rig.run(defaultRequest).text, firstOutcome);
        rig.reader.sendRaw(noise);
        QTRY_COMPARE(rig.reader.bytesSent(), sent);
        rig.reader.setBehaviour({});
        QCOMPARE(rig.run(defaultRequest).text, defaultReply);
    }

    void readerHangsUp_data()
    {
        QTest::addColumn<SimBehaviour>("behaviour");
        QTest::addColumn<Kind>("firstKind");
        // The record keeps what came before the line went.
        QTest::addColumn<QByteArray>("received");
        const QByteArray reply = QByteArray::fromHex(defaultReply.toLatin1());
        QTest::newRow("during the header wait")
            << behaving([](auto &b) { b.silent = true; b.hangupOn = 1; }) << Kind::PortError << QByteArray();
        QTest::newRow("inside the header")
            << behaving([](auto &b) { b.truncateTo = 5; b.hangupOn = 1; }) << Kind::PortError << reply.first(5);
        QTest::newRow("during the body wait")
            << behaving([](auto &b) { b.truncateTo = 7; b.hangupOn = 1; }) << Kind::PortError << reply.first(7);
        QTest::newRow("between exchanges") << behaving([](auto &b) { b.hangupOn = 1; }) << Kind::Reply << reply;
    }

    void readerHangsUp()
    {
        QFETCH(SimBehaviour, behaviour);
        QFETCH(Kind, firstKind);
        QFETCH(QByteArray, received);

        Rig rig(behaviour, hangupWaits, true);
        QVERIFY(rig.open());
        QSignalSpy back(&rig.reader, &SimulatedReader::terminalChanged);
        QSignalSpy losses(rig.link(), &ReaderLink::lost);

        QSignalSpy finished(&rig.exchange, &ReaderExchange::finished);
        const ExchangeOutcome first = rig.run(defaultRequest);
        QCOMPARE(first.kind, firstKind);
        QCOMPARE(finished.first().first().value<ExchangeRecord>().received, received);
        if (firstKind == Kind::PortError)
            QCOMPARE(first.text, QStringLiteral("Port error - %1: %2").arg(rig.reader.portName(), QStringLiteral("the line was hung up")));

        QVERIFY(back.wait(3000) || back.count() == 1);
        // A port left open on a vanished terminal wakes and fails without end.
        QTRY_VERIFY(!rig.link()->isOpen());
        QTest::qWait(100);
        QVERIFY2(losses.count() < 10, qPrintable(QString::number(losses.count())));

        rig.reader.setBehaviour({});
        QCOMPARE(rig.run(defaultRequest), (ExchangeOutcome{Kind::Reply, defaultReply}));
    }

    // The reason names what is wrong with the port, not the call that failed;
    // the frame was made but never went out, and the record says so.
    void portThatCannotBeOpened_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no such file") << "/nonexistent/q7265-port" << "No such file or directory";
        QTest::newRow("a device that is no terminal") << "/dev/urandom" << "not a serial port";
        QTest::newRow("a plain file") << QCoreApplication::applicationFilePath() << "not a serial port";
    }

    void portThatCannotBeOpened()
    {
        QFETCH(QString, port);
        QFETCH(QString, reason);
        ReaderExchange exchange(port, quickWaits);
        QSignalSpy finished(&exchange, &ReaderExchange::finished);
        QSignalSpy framed(&exchange, &ReaderExchange::requestFramed);
        QSignalSpy sent(&exchange, &ReaderExchange::requestSent);
        exchange.start(defaultRequest);
        QVERIFY(finished.wait());
        const auto record = finished.first().first().value<ExchangeRecord>();
        QCOMPARE(record.outcome, (ExchangeOutcome{Kind::PortError, QStringLiteral("Port error - %1: %2").arg(port, reason)}));
        QCOMPARE(framed.count(), 1);
        QCOMPARE(sent.count(), 0);
        QCOMPARE(record.frame, std::nullopt);
    }

    // Stray bytes that land just before the next exchange starts: the read
    // notifier has seen them, the exchange's input flush drops them before
    // its read, and that read finds nothing. No port error, whatever errno
    // an earlier call left (Qt's serial port took it for a failure).
    void strayBytesBeforeTheNextStartAreNoPortError_data()
    {
        QTest::addColumn<int>("staleErrno");
        QTest::newRow("taken for a read failure") << ENOTTY;
        QTest::newRow("taken for a full buffer, which stops reading") << EAGAIN;
    }

    void strayBytesBeforeTheNextStartAreNoPortError()
    {
        QFETCH(int, staleErrno);

        Rig rig({});
        QVERIFY(rig.open());
        QCOMPARE(rig.run(defaultRequest).text, defaultReply);
        QSocketNotifier *notifier = nullptr;
        for (QSocketNotifier *n : rig.link()->findChildren<QSocketNotifier *>()) {
            if (n->type() == QSocketNotifier::Read)
                notifier = n;
        }
        QVERIFY(notifier);

        rig.reader.sendRaw(QByteArray::fromHex("55AA01"));
        pollfd readable{int(notifier->socket()), POLLIN, 0};
        QCOMPARE(::poll(&readable, 1, 2000), 1);
        QSignalSpy finished(&rig.exchange, &ReaderExchange::finished);
        rig.exchange.start(defaultRequest);
        // What the event loop does next for the notifier it saw ready.
        errno = staleErrno;
        QEvent activation(QEvent::SockAct);
        QCoreApplication::sendEvent(notifier, &activation);

        QVERIFY(finished.wait(3000));
        QCOMPARE(finished.first().first().value<ExchangeRecord>().outcome, (ExchangeOutcome{Kind::Reply, defaultReply}));
        QVERIFY(rig.link()->isOpen());
        QCOMPARE(rig.run(defaultRequest).text, defaultReply);
    }

    // Between exchanges nobody reads, so what arrives is dropped as it comes
    // rather than kept until the next exchange drops it.
    void chatterBetweenExchangesIsNotKept()
    {
        Rig rig({});
        QVERIFY(rig.open());
        QCOMPARE(rig.run(defaultRequest).text, defaultReply);
        const qint64 before = rig.reader.bytesSent();
        const QByteArray chatter(1 << 20, '\x55');
        rig.reader.sendRaw(chatter);
        // A terminal holds a few KiB: the rest goes only as the port takes it.
        QTRY_COMPARE_WITH_TIMEOUT(rig.reader.bytesSent(), before + chatter.size(), 10000);
        QVERIFY(rig.link()->bytesAvailable() <= ReaderLink::receiveCap);
        QCOMPARE(rig.run(defaultRequest).text, defaultReply);
    }

    // The next frame goes the moment the last exchange ends, as q7265-send
    // sends it; whatever still comes of the last reply must be dropped
    // before the frame, not read as the start of the next reply.
    void bytesStillComingNeverStartTheNextReply_data()
    {
        QTest::addColumn<SimBehaviour>("first");
        QTest::addColumn<SimBehaviour>("second");
        QTest::addColumn<ExchangeWaits>("waits");
        QTest::addColumn<int>("cancelAtMs");  // 0: not cancelled
        QTest::addColumn<Kind>("firstKind");
        QTest::addColumn<Kind>("secondKind");
        QTest::addColumn<int>("dropped");

        // Paced, so the reply to the next frame comes after the stray
        // bytes as it does at 9600 baud.
        const SimBehaviour trailer = behaving([](auto &b) {
            b.paced = true;
            b.stray = QByteArray::fromHex("55AA01");
            b.strayGap = 1042us;
        });
        const SimBehaviour lateTail = behaving([](auto &b) { b.splitAt = 6; b.splitPause = 700ms; });
        const ExchangeWaits waits{400ms, 600ms, 3646us, 250ms};

        QTest::newRow("stray bytes one at a time after the reply")
            << trailer << trailer << waits << 0 << Kind::Reply << Kind::Reply << 3;
        QTest::newRow("rest of the reply after the body wait")
            << lateTail << SimBehaviour{} << waits << 0 << Kind::BadChecksum << Kind::Reply << 3;
        QTest::newRow("rest of the reply after a cancel")
            << behaving([](auto &b) { b.splitAt = 6; b.splitPause = 300ms; }) << SimBehaviour{} << waits << 150
            << Kind::Cancelled << Kind::Reply << 3;
    }

    void bytesStillComingNeverStartTheNextReply()
    {
        QFETCH(SimBehaviour, first);
        QFETCH(SimBehaviour, second);
        QFETCH(ExchangeWaits, waits);
        QFETCH(int, cancelAtMs);
        QFETCH(Kind, firstKind);
        QFETCH(Kind, secondKind);
        QFETCH(int, dropped);

        Rig rig(first, waits);
        QVERIFY(rig.open());
        QSignalSpy finished(&rig.exchange, &ReaderExchange::finished);
        connect(&rig.exchange, &ReaderExchange::finished, &rig.exchange, [&] {
            if (finished.size() == 1) {
                rig.reader.setBehaviour(second);
                rig.exchange.start(defaultRequest);
            }
        });
        if (cancelAtMs > 0)
            QTimer::singleShot(std::chrono::milliseconds(cancelAtMs), &rig.exchange, [&] { rig.exchange.cancel(); });
        rig.exchange.start(defaultRequest);
        // Waited for in the event loop: QTRY_ sleeps in 10 ms steps, and
        // bytes 1 ms apart would reach the port in bursts.
        while (finished.size() < 2 && finished.wait(5000)) {
        }
        QCOMPARE(finished.size(), 2);
        QCOMPARE(finished.at(0).at(0).value<ExchangeRecord>().outcome.kind, firstKind);
        const auto next = finished.at(1).at(0).value<ExchangeRecord>();
        QCOMPARE(next.outcome.kind, secondKind);
        // Less what a late wake-up of the simulator kept off the line.
        QCOMPARE(next.dropped, dropped - rig.reader.strayDropped());
        QVERIFY(!next.noisy);
    }

    // Chatter that never stops delays the frame by the body wait, no more.
    void lineThatNeverFallsQuiet()
    {
        // A gap far longer than the chatter's, so that a loaded machine
        // that runs the chatter late still never leaves the line quiet.
        Rig rig({}, ExchangeWaits{400ms, 300ms, 50ms, 250ms});
        QVERIFY(rig.open());
        QTimer chatter;
        connect(&chatter, &QTimer::timeout, &rig.reader, [&] { rig.reader.sendRaw(QByteArray(1, '\x55')); });
        chatter.setTimerType(Qt::PreciseTimer);
        chatter.start(1ms);
        QEventLoop chattering;  // not qWait, which sleeps through the chatter
        QTimer::singleShot(20ms, &chattering, &QEventLoop::quit);
        chattering.exec();
        QSignalSpy received(&rig.reader, &SimulatedReader::requestReceived);
        QSignalSpy finished(&rig.exchange, &ReaderExchange::finished);
        QElapsedTimer clock;
        clock.start();
        rig.exchange.start(defaultRequest);
        QVERIFY(received.wait(3000));
        QVERIFY2(clock.elapsed() >= 300, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(finished.wait(3000));
        chatter.stop();
        const auto record = finished.first().first().value<ExchangeRecord>();
        QVERIFY(record.noisy);
        QVERIFY2(record.dropped > 10, qPrintable(QString::number(record.dropped)));
    }

    // A port chosen during an exchange takes over when it ends, whichever
    // of the old link's signals ends it; the old link must outlive that
    // signal (memcheck shows it when it does not).
    void portChangedDuringAnExchange_data()
    {
        QTest::addColumn<SimBehaviour>("behaviour");
        QTest::addColumn<bool>("viaNetwork");  // through ser2net, whose connection is lost by stopping it
        QTest::addColumn<bool>("changeOnLastBytes");
        QTest::addColumn<Kind>("firstKind");
        const SimBehaviour silent = behaving([](auto &b) { b.silent = true; });
        const SimBehaviour late = behaving([](auto &b) { b.splitAt = 0; b.splitPause = 200ms; });
        QTest::newRow("silent reader") << silent << false << false << Kind::Timeout;
        QTest::newRow("reply arriving") << late << false << false << Kind::Reply;
        QTest::newRow("reply complete") << SimBehaviour{} << false << true << Kind::Reply;
        QTest::newRow("link lost") << behaving([](auto &b) { b.silent = true; b.hangupOn = 1; }) << false << false
                                   << Kind::PortError;
        QTest::newRow("socket: reply arriving") << late << true << false << Kind::Reply;
        QTest::newRow("socket: connection lost") << silent << true << false << Kind::PortError;
    }

    void portChangedDuringAnExchange()
    {
        QFETCH(SimBehaviour, behaviour);
        QFETCH(bool, viaNetwork);
        QFETCH(bool, changeOnLastBytes);
        QFETCH(Kind, firstKind);

        SimulatedReader reader(behaviour);
        QVERIFY(reader.listen());
        Ser2NetRelay relay(reader.terminalPath(), Ser2NetRelay::Kind::Raw);
        if (viaNetwork)
            QVERIFY2(relay.start(), qPrintable(relay.errorString()));
        const QString first = viaNetwork ? relay.url() : reader.portName();
        ReaderExchange exchange(first, hangupWaits);
        SimulatedReader other;
        QVERIFY(other.listen());
        exchange.openLink();
        QTRY_COMPARE(exchange.linkState(), ReaderExchange::LinkState::Open);

        const auto change = [&] { exchange.setPortName(other.portName()); };
        if (changeOnLastBytes)
            connect(&exchange, &ReaderExchange::replyRead, &exchange, change);
        else
            QTimer::singleShot(50ms, &exchange, change);
        if (viaNetwork && firstKind == Kind::PortError)
            QTimer::singleShot(100ms, &exchange, [&] { relay.stop(); });
        QSignalSpy finished(&exchange, &ReaderExchange::finished);
        exchange.start(defaultRequest);
        QVERIFY(finished.wait(5000));
        const auto record = finished.first().first().value<ExchangeRecord>();
        QCOMPARE(record.outcome.kind, firstKind);
        QCOMPARE(record.port, first);
        QCOMPARE(exchange.portName(), other.portName());
        QVERIFY(!exchange.isRunning());

        disconnect(&exchange, &ReaderExchange::replyRead, nullptr, nullptr);
        finished.clear();
        exchange.start(defaultRequest);
        QVERIFY(finished.wait(5000));
        QCOMPARE(finished.first().first().value<ExchangeRecord>().outcome, (ExchangeOutcome{Kind::Reply, defaultReply}));
        QCOMPARE(other.requestsAnswered(), 1);
        QCOMPARE(reader.bytesReceived(), 8);
    }

    // After Cancel the reader may still answer until the cancelled
    // exchange's wait would have run out: its header wait from the frame,
    // or its body wait once the header is in. The next frame waits that
    // out, and the clearing quiet after it; what comes meanwhile is dropped
    // and counted, and the next request gets its own reply.
    void cancelledExchangeIsWaitedOut_data()
    {
        QTest::addColumn<SimBehaviour>("behaviour");
        QTest::addColumn<qint64>("bytesBeforeCancel");
        // When the cancelled exchange could no longer be answered, from its
        // frame: the header wait, or the header's arrival and the body wait.
        QTest::addColumn<int>("answerableForMs");

        QTest::newRow("reply starts 2.5 s after the frame, cancelled after 0.3 s")
            << behaving([](auto &b) { b.splitAt = 0; b.splitPause = 2500ms; }) << 0ll << 5000;
        QTest::newRow("rest of the reply 1.5 s after its header, cancelled after 0.3 s")
            << behaving([](auto &b) { b.splitAt = 6; b.splitPause = 1500ms; }) << 6ll << 2000;
    }

    void cancelledExchangeIsWaitedOut()
    {
        QFETCH(SimBehaviour, behaviour);
        QFETCH(qint64, bytesBeforeCancel);
        QFETCH(int, answerableForMs);

        Rig rig(behaviour, ExchangeWaits{});
        QVERIFY(rig.open());
        QSignalSpy finished(&rig.exchange, &ReaderExchange::finished);
        QSignalSpy waits(&rig.exchange, &ReaderExchange::waitStarted);
        QSignalSpy received(&rig.reader, &SimulatedReader::requestReceived);
        QElapsedTimer sinceFrame;
        QElapsedTimer sinceCancel;
        connect(&rig.reader, &SimulatedReader::requestReceived, &rig.exchange, [&] {
            if (received.size() == 1)
                sinceFrame.start();
        });
        rig.exchange.start(defaultRequest);
        QVERIFY(received.wait(2000));
        QTest::qWait(300);
        QCOMPARE(rig.reader.bytesSent(), bytesBeforeCancel);
        rig.exchange.cancel();
        sinceCancel.start();
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).value<ExchangeRecord>().outcome.kind, Kind::Cancelled);
        const auto clearing = rig.exchange.clearingLeft();
        QVERIFY2(clearing > 1000ms, qPrintable(QString::number(clearing.count())));
        // A second cancel, with nothing running, leaves it as it is.
        rig.exchange.cancel();
        QVERIFY(rig.exchange.clearingLeft() >= clearing - 100ms);

        waits.clear();
        rig.exchange.start(QStringLiteral("0800040140"));
        QVERIFY(received.wait(10000) || received.size() == 2);
        QCOMPARE(received.size(), 2);
        // Not before the cancelled exchange could no longer be answered.
        QVERIFY2(sinceFrame.elapsed() >= answerableForMs, qPrintable(QString::number(sinceFrame.elapsed())));
        qInfo("the cancel cost the next frame %lld ms (cancelled %d ms after the first frame)", sinceCancel.elapsed(),
              int(sinceFrame.elapsed() - sinceCancel.elapsed()));
        QVERIFY(!waits.isEmpty());
        QCOMPARE(waits.first().at(0).value<ReaderExchange::Wait>(), ReaderExchange::Wait::Clearing);

        QVERIFY(finished.wait(10000));
        const auto next = finished.at(1).at(0).value<ExchangeRecord>();
        QCOMPARE(next.outcome, (ExchangeOutcome{Kind::Status, QStringLiteral(" Device ID Invalid (0E)")}));
        QCOMPARE(next.received, QByteArray::fromHex("0109000301400E44BB"));
        QCOMPARE(next.dropped, 9 - int(bytesBeforeCancel));
        QVERIFY(!next.noisy);
    }

    // Another port is another line: nothing of the old one's clearing holds
    // its first frame back.
    void portChangeEndsTheClearing()
    {
        Rig rig(behaving([](auto &b) { b.splitAt = 0; b.splitPause = 2500ms; }), ExchangeWaits{});
        QVERIFY(rig.open());
        SimulatedReader other;
        QVERIFY(other.listen());
        QSignalSpy received(&rig.reader, &SimulatedReader::requestReceived);
        rig.exchange.start(defaultRequest);
        QVERIFY(received.wait(2000));
        rig.exchange.cancel();
        QVERIFY(rig.exchange.clearingLeft() > 1000ms);
        rig.exchange.setPortName(other.portName());
        QCOMPARE(rig.exchange.clearingLeft(), 0ms);
        QSignalSpy waits(&rig.exchange, &ReaderExchange::waitStarted);
        QSignalSpy finished(&rig.exchange, &ReaderExchange::finished);
        rig.exchange.start(defaultRequest);
        QVERIFY(finished.wait(3000));
        QCOMPARE(finished.first().first().value<ExchangeRecord>().outcome.text, defaultReply);
        QCOMPARE(waits.first().at(0).value<ReaderExchange::Wait>(), ReaderExchange::Wait::Header);
        QCOMPARE(other.requestsAnswered(), 1);
    }

    // A frame that got no byte back leaves its connection behind: the next
    // goes over a new one, and what that brings before the frame (the late
    // answer, written the moment it connects) is dropped and counted. A
    // frame that never goes out, the new connection refused, is recorded
    // without a frame and is not sent.
    void newConnectionAfterAnUnansweredFrame_data()
    {
        QTest::addColumn<bool>("refuseReconnect");
        QTest::newRow("late answer written at once on the new connection") << false;
        QTest::newRow("new connection refused") << true;
    }

    void newConnectionAfterAnUnansweredFrame()
    {
        QFETCH(bool, refuseReconnect);

        const QString secondRequest = QStringLiteral("0A000301401234");
        const QByteArray secondFrame = TestFrames::ofRequest(secondRequest);
        const QByteArray secondReply = QByteArray::fromHex("010B000301400012346E91");
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        int connections = 0;
        connect(&server, &QTcpServer::newConnection, &server, [&] {
            while (QTcpSocket *connection = server.nextPendingConnection()) {
                const int number = ++connections;
                // The first frame is never answered; the second connection
                // brings that answer late, before any frame.
                if (number == 2)
                    connection->write(QByteArray::fromHex(defaultReply.toLatin1()));
                connect(connection, &QTcpSocket::readyRead, connection, [&, connection, number] {
                    if (number == 2 && connection->readAll().contains(secondFrame))
                        connection->write(secondReply);
                });
            }
        });
        ReaderExchange exchange(QStringLiteral("socket://127.0.0.1:%1").arg(server.serverPort()), quickWaits);
        exchange.openLink();
        QTRY_COMPARE(exchange.linkState(), ReaderExchange::LinkState::Open);
        QSignalSpy finished(&exchange, &ReaderExchange::finished);
        QSignalSpy sent(&exchange, &ReaderExchange::requestSent);
        exchange.start(defaultRequest);
        QVERIFY(finished.wait(3000));
        QCOMPARE(finished.first().first().value<ExchangeRecord>().outcome.kind, Kind::Timeout);
        QCOMPARE(sent.size(), 1);
        if (refuseReconnect)
            server.close();

        exchange.start(secondRequest);
        QVERIFY(finished.wait(5000));
        const auto record = finished.at(1).at(0).value<ExchangeRecord>();
        if (refuseReconnect) {
            QCOMPARE(record.outcome.kind, Kind::PortError);
            QCOMPARE(record.frame, std::nullopt);
            QCOMPARE(sent.size(), 1);
            return;
        }
        QCOMPARE(connections, 2);
        QCOMPARE(record.outcome, (ExchangeOutcome{Kind::Reply, QString::fromLatin1(secondReply.toHex().toUpper())}));
        QCOMPARE(record.dropped, 9);
        QCOMPARE(record.frame, secondFrame);
        QCOMPARE(sent.size(), 2);
    }

    // finished() never comes from inside start(), also when a handler of a
    // signal that start() leads to cancels; and it comes once.
    void cancelFromAHandler_data()
    {
        QTest::addColumn<QString>("signal");
        QTest::addColumn<bool>("linkOpen");
        QTest::newRow("requestFramed") << "requestFramed" << true;
        QTest::newRow("linkStateChanged, the link opening") << "linkStateChanged" << false;
        QTest::newRow("requestSent") << "requestSent" << true;
        QTest::newRow("waitStarted") << "waitStarted" << true;
        QTest::newRow("replyRead") << "replyRead" << true;
    }

    void cancelFromAHandler()
    {
        QFETCH(QString, signal);
        QFETCH(bool, linkOpen);

        Rig rig({});
        if (linkOpen)
            QVERIFY(rig.open());
        QSignalSpy finished(&rig.exchange, &ReaderExchange::finished);
        int handled = 0;
        const auto cancel = [&] {
            ++handled;
            rig.exchange.cancel();
        };
        const QMetaObject::Connection cancelling = onSignal(rig.exchange, signal, cancel);
        QVERIFY(cancelling);
        rig.exchange.start(defaultRequest, RequestForm::Typed, {}, 5);
        // Nothing at all from inside start().
        QCOMPARE(handled, 0);
        QCOMPARE(finished.size(), 0);
        QVERIFY(finished.wait(3000));
        disconnect(cancelling);
        QVERIFY(handled > 0);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().at(0).value<ExchangeRecord>().outcome.kind, Kind::Cancelled);
        QCOMPARE(finished.first().at(1).toULongLong(), 5u);
        QVERIFY(!rig.exchange.isRunning());
        QVERIFY(!finished.wait(300));
        QCOMPARE(rig.run(defaultRequest).text, defaultReply);
    }

    // A port chosen during an exchange takes over once that exchange's
    // finished() has been delivered, with its own tag; the next exchange,
    // started from a handler of finished() or of the port's change, runs on
    // the new port with its tag.
    void tagAcrossAPendingPortChange_data()
    {
        QTest::addColumn<bool>("fromFinished");
        QTest::newRow("next started from finished") << true;
        QTest::newRow("next started from linkStateChanged") << false;
    }

    void tagAcrossAPendingPortChange()
    {
        QFETCH(bool, fromFinished);

        Rig rig(behaving([](auto &b) { b.splitAt = 0; b.splitPause = 100ms; }));
        QVERIFY(rig.open());
        SimulatedReader other;
        QVERIFY(other.listen());
        QSignalSpy finished(&rig.exchange, &ReaderExchange::finished);
        bool startedNext = false;
        // What a handler of the first finished() finds: the exchange gone,
        // and the old port still in place.
        std::optional<ReaderExchange::Stage> stageAtFinish;
        QString portAtFinish;
        connect(&rig.exchange, &ReaderExchange::finished, &rig.exchange, [&] {
            if (!stageAtFinish) {
                stageAtFinish = rig.exchange.stage();
                portAtFinish = rig.exchange.portName();
            }
        });
        const auto startNext = [&] {
            if (std::exchange(startedNext, true))
                return;
            rig.exchange.start(defaultRequest, RequestForm::Typed, {}, 2);
        };
        if (fromFinished)
            connect(&rig.exchange, &ReaderExchange::finished, &rig.exchange, startNext);
        else
            connect(&rig.exchange, &ReaderExchange::linkStateChanged, &rig.exchange,
                    [&](ReaderExchange::LinkState state) {
                        if (state == ReaderExchange::LinkState::Closed)
                            startNext();
                    });
        rig.exchange.start(defaultRequest, RequestForm::Typed, {}, 1);
        QTRY_COMPARE(rig.exchange.stage(), ReaderExchange::Stage::HeaderWait);
        rig.exchange.setPortName(other.portName());
        QVERIFY(finished.wait(3000));
        QVERIFY(finished.size() == 2 || finished.wait(3000));
        QCOMPARE(finished.size(), 2);
        QCOMPARE(stageAtFinish, ReaderExchange::Stage::Idle);
        QCOMPARE(portAtFinish, rig.reader.portName());
        QCOMPARE(finished.at(0).at(1).toULongLong(), 1u);
        QCOMPARE(finished.at(0).at(0).value<ExchangeRecord>().port, rig.reader.portName());
        QCOMPARE(finished.at(0).at(0).value<ExchangeRecord>().outcome.text, defaultReply);
        QCOMPARE(finished.at(1).at(1).toULongLong(), 2u);
        QCOMPARE(finished.at(1).at(0).value<ExchangeRecord>().port, other.portName());
        QCOMPARE(finished.at(1).at(0).value<ExchangeRecord>().outcome.text, defaultReply);
        QCOMPARE(other.requestsAnswered(), 1);
        QCOMPARE(rig.reader.requestsAnswered(), 1);
    }

    // Cancel ends the exchange before it returns, also one whose refusal
    // is still on its way from inside start(); that refusal never follows.
    void cancelEndsTheExchangeAtOnce_data()
    {
        QTest::addColumn<SimBehaviour>("behaviour");
        QTest::addColumn<QString>("request");
        QTest::newRow("during the header wait") << behaving([](auto &b) { b.silent = true; }) << defaultRequest;
        QTest::newRow("refusal not yet reported") << SimBehaviour{} << QStringLiteral("080");
    }

    void cancelEndsTheExchangeAtOnce()
    {
        QFETCH(SimBehaviour, behaviour);
        QFETCH(QString, request);

        Rig rig(behaviour);
        QVERIFY(rig.open());
        QSignalSpy finished(&rig.exchange, &ReaderExchange::finished);
        rig.exchange.start(request);
        rig.exchange.cancel();
        QCOMPARE(finished.count(), 1);
        QVERIFY(!rig.exchange.isRunning());
        const auto record = finished.first().first().value<ExchangeRecord>();
        QCOMPARE(record.outcome, (ExchangeOutcome{Kind::Cancelled, QStringLiteral("Cancelled")}));
        QCOMPARE(Record::kindName(record.outcome.kind), QStringLiteral("cancelled"));
        QVERIFY(!finished.wait(int(std::chrono::milliseconds(quickWaits.header).count()) + 200));
        rig.reader.setBehaviour({});
        QCOMPARE(rig.run(defaultRequest).text, defaultReply);
    }
};

QTEST_GUILESS_MAIN(ReaderExchangeTest)
#include "tst_readerexchange.moc"
