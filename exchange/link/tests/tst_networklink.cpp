// The exchange on a reader behind real ser2net, over both kinds of network
// port: the same outcomes as on a serial device, the line settings set on
// the far device, and a clear line for each way the relay can fail.

#include "frames.h"
#include "outcomeprint.h"
#include "readerexchange.h"
#include "ser2netrelay.h"
#include "simulatedreader.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

using namespace std::chrono_literals;
using Kind = ExchangeOutcome::Kind;
using RelayKind = Ser2NetRelay::Kind;

// Runs request and reply exchanges from a ReaderExchange through a ser2net relay to a simulated
// reader, and checks both the outcomes and the errors. A Rig joins the three for one test: the
// reader's terminal is the relay's device, and the relay's URL is what the exchange connects to.
// The tests then drive the exchange through Rig::run() or by its signals, and disturb the far side
// by silencing the reader, stopping the relay or occupying its port. Data rows carry the relay
// kind as a column, which is why the enum is declared as a metatype here.
Q_DECLARE_METATYPE(Ser2NetRelay::Kind)

namespace {

constexpr ExchangeWaits quickWaits{1000ms, 500ms};

using TestFrames::everyByteRequest;
using TestFrames::withLrc;

// A request whose frame ends in FF, the telnet escape byte.
QString requestWithFfInLrc()
{
    // The loop has no bound because some value must match. In frames such as 0108000301404BB4 the
    // last two bytes are the XOR of the rest and its complement, so FF comes last when the XOR is
    // 00. Here 01^09^00^03^01^40 is 4A, so value 4A gives 01090003014A4000FF.
    for (int value = 0;; ++value) {
        const QByteArray request = QByteArray::fromHex("09000301") + char(value) + char(0x40);
        if (withLrc(QByteArray(1, 0x01) + request).endsWith(char(0xFF)))
            return QString::fromLatin1(request.toHex().toUpper());
    }
}

// Builds the reply expected from the reader: the request with its length byte raised by one, a 00
// status inserted at offset 6 and the check bytes made anew. For 0800030140 that is 010900030140
// after the raise, 01090003014000 with the status, and 010900030140004AB5 in full.
QString replyTo(const QString &request)
{
    QByteArray frame = QByteArray::fromHex(("01" + request).toLatin1());
    frame[1] = char(quint8(frame[1]) + 1);
    frame.insert(6, char(0x00));
    return QString::fromLatin1(withLrc(frame.first(frame.size() - 0)).toHex().toUpper());
}

// Members are initialised in the order they are declared, so that order matters: the reader
// listens before its terminal path is read, and the relay has started before its URL goes to the
// exchange. Destruction runs backwards, exchange first. A failed start only shows in the two
// flags, which a test must check before using the rig.
struct Rig {
    Rig(RelayKind kind, const QString &deviceSettings = QStringLiteral("9600n81"), const QString &device = {})
        : listening(reader.listen()),
          relay(device.isEmpty() ? reader.terminalPath() : device, kind, deviceSettings),
          started(relay.start()),
          exchange(relay.url(), quickWaits)
    {
    }

    ExchangeOutcome run(const QString &request)
    {
        // The spy is connected before start() so that no outcome can be missed. The 10 s allow for
        // the 5 s connect bound and the waits of the exchange, so running out means that no signal
        // came; the text returned then tells this apart from a real timeout.
        QSignalSpy finished(&exchange, &ReaderExchange::finished);
        exchange.start(request);
        if (!finished.wait(10000))
            return {Kind::Timeout, QStringLiteral("<no outcome was signalled>")};
        return finished.first().first().value<ExchangeRecord>().outcome;
    }

    SimulatedReader reader;
    bool listening;
    Ser2NetRelay relay;
    bool started;
    ReaderExchange exchange;
};

ExchangeOutcome reply(const QString &hex)
{
    return {Kind::Reply, hex};
}

}

// Tests that use a Rig build a new one for each data row, so no connection, relay or reader state
// passes from one row to the next.
class NetworkLinkTest : public QObject
{
    Q_OBJECT

private slots:
    void outcomes_data()
    {
        QTest::addColumn<RelayKind>("kind");
        QTest::addColumn<QString>("request");
        for (const auto &[kind, name] : {std::pair{RelayKind::Raw, "socket"}, std::pair{RelayKind::Rfc2217, "rfc2217"}}) {
            QTest::addRow("%s: default request", name) << kind << QStringLiteral("0800030140");
            QTest::addRow("%s: every byte value both ways", name) << kind << everyByteRequest();
            QTest::addRow("%s: FF in the request's LRC", name) << kind << requestWithFfInLrc();
        }
    }

    void outcomes()
    {
        QFETCH(RelayKind, kind);
        QFETCH(QString, request);
        Rig rig(kind);
        QVERIFY2(rig.listening && rig.started, qPrintable(rig.relay.errorString()));
        QSignalSpy sent(&rig.exchange, &ReaderExchange::requestSent);
        const ExchangeOutcome outcome = rig.run(request);
        QCOMPARE(outcome.kind, Kind::Reply);
        // Exactly one answered request shows that the frame crossed the relay whole and was not
        // sent twice.
        QCOMPARE(rig.reader.requestsAnswered(), 1);
        QCOMPARE(outcome, reply(replyTo(request)));
        // A second exchange on the same rig must give the same outcome, which it would not if
        // bytes of the first were left over.
        QCOMPARE(rig.run(request), outcome);
    }

    // ser2net sets the device to its own settings when a client connects;
    // over RFC 2217 the link sets the reader's before the first frame. (A
    // terminal always has 8 data bits and no parity, so speed, stop bits
    // and flow control are what show.)
    void lineSettingsReachTheFarDevice()
    {
        // Each setting checked below starts out different on the device: 1200 baud, two stop bits
        // and RTS/CTS. Finding 9600, one stop bit and no flow control therefore proves that the
        // link changed them.
        Rig rig(RelayKind::Rfc2217, QStringLiteral("1200e72,rtscts"));
        QVERIFY2(rig.listening && rig.started, qPrintable(rig.relay.errorString()));
        QCOMPARE(rig.run(QStringLiteral("0800030140")).kind, Kind::Reply);

        // Settings belong to the terminal and not to one descriptor, so a second open reads what
        // the relay has set. O_NOCTTY keeps it from becoming the test's controlling terminal, and
        // O_NONBLOCK keeps the open from waiting for a carrier.
        const int device = ::open(rig.reader.terminalPath().toLocal8Bit().constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
        QVERIFY(device >= 0);
        termios settings{};
        QCOMPARE(::tcgetattr(device, &settings), 0);
        ::close(device);
        QCOMPARE(::cfgetospeed(&settings), speed_t(B9600));
        QCOMPARE(settings.c_cflag & CSTOPB, tcflag_t(0));
        QCOMPARE(settings.c_cflag & CRTSCTS, tcflag_t(0));
    }

    void failures_data()
    {
        QTest::addColumn<RelayKind>("kind");
        QTest::addColumn<QString>("device");
        QTest::addColumn<bool>("portTaken");
        QTest::addColumn<QString>("reason");
        for (const auto &[kind, name] : {std::pair{RelayKind::Raw, "socket"}, std::pair{RelayKind::Rfc2217, "rfc2217"}}) {
            QTest::addRow("%s: relay cannot open its device", name)
                << kind << "/dev/q7265-no-such-device" << false << "Device open failure: Value or file not found";
            // The empty device makes the Rig fall back on the simulated reader's terminal, so the
            // occupied port is the only thing wrong in this row.
            QTest::addRow("%s: another client has the port", name)
                << kind << QString() << true << "Port already in use";
        }
    }

    // The relay's line of text is the reason shown, never taken as a reply.
    void failures()
    {
        QFETCH(RelayKind, kind);
        QFETCH(QString, device);
        QFETCH(bool, portTaken);
        QFETCH(QString, reason);

        Rig rig(kind, QStringLiteral("9600n81"), device);
        QVERIFY2(rig.listening && rig.started, qPrintable(rig.relay.errorString()));
        // Lives until the end of the test, so its connection still holds the port while the rig's
        // own exchange tries to get in.
        ReaderExchange first(rig.relay.url(), quickWaits);
        if (portTaken) {
            QSignalSpy state(&first, &ReaderExchange::linkStateChanged);
            first.openLink();
            QTRY_COMPARE(first.linkState(), ReaderExchange::LinkState::Open);
        }
        const ExchangeOutcome outcome = rig.run(QStringLiteral("0800030140"));
        QCOMPARE(outcome, (ExchangeOutcome{Kind::PortError, QStringLiteral("Port error - %1: %2").arg(rig.relay.url(), reason)}));
    }

    void nothingListening()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const quint16 port = server.serverPort();
        // Listening and then closing yields a port number that was free a moment ago, so a
        // connection to it is refused at once.
        server.close();
        for (const char *scheme : {"socket", "rfc2217"}) {
            const QString url = QStringLiteral("%1://127.0.0.1:%2").arg(QLatin1String(scheme)).arg(port);
            ReaderExchange exchange(url, quickWaits);
            QSignalSpy state(&exchange, &ReaderExchange::linkStateChanged);
            exchange.openLink();
            QTRY_COMPARE(exchange.linkState(), ReaderExchange::LinkState::Failed);
            QCOMPARE(exchange.linkError(), QStringLiteral("Connection refused"));
        }
    }

    // A relay that goes away ends the exchange at once, not at the end of
    // its wait; once it is back the next exchange connects again.
    void relayStopsAndComesBack_data()
    {
        QTest::addColumn<RelayKind>("kind");
        QTest::addColumn<bool>("duringWait");
        QTest::newRow("socket: during the header wait") << RelayKind::Raw << true;
        QTest::newRow("rfc2217: during the header wait") << RelayKind::Rfc2217 << true;
        QTest::newRow("socket: between exchanges") << RelayKind::Raw << false;
        QTest::newRow("rfc2217: between exchanges") << RelayKind::Rfc2217 << false;
    }

    void relayStopsAndComesBack()
    {
        QFETCH(RelayKind, kind);
        QFETCH(bool, duringWait);
        Rig rig(kind);
        QVERIFY2(rig.listening && rig.started, qPrintable(rig.relay.errorString()));
        const QString request = QStringLiteral("0800030140");
        QCOMPARE(rig.run(request).kind, Kind::Reply);

        const ExchangeOutcome closed{Kind::PortError, QStringLiteral("Port error - %1: connection closed").arg(rig.relay.url())};
        if (duringWait) {
            SimBehaviour silent;
            silent.silent = true;
            rig.reader.setBehaviour(silent);
            // run() cannot be used here, as the relay has to be stopped between the start of the
            // exchange and its outcome.
            QSignalSpy finished(&rig.exchange, &ReaderExchange::finished);
            rig.exchange.start(request);
            // Each request frame is 8 bytes, 0108000301404BB4, so 16 means the second has reached
            // the reader too. Stopping the relay earlier could end the exchange before it was
            // waiting for a header.
            QTRY_VERIFY(rig.reader.bytesReceived() >= 16);
            rig.relay.stop();
            // Waiting only half the header wait makes the test fail if the exchange ends by its
            // own timeout instead of by the loss.
            QVERIFY(finished.wait(int(std::chrono::milliseconds(quickWaits.header).count()) / 2));
            QCOMPARE(finished.first().first().value<ExchangeRecord>().outcome, closed);
            rig.reader.setBehaviour({});
        } else {
            rig.relay.stop();
            QTRY_COMPARE(rig.exchange.linkState(), ReaderExchange::LinkState::Failed);
            QCOMPARE(rig.exchange.linkError(), QStringLiteral("connection closed"));
            // An exchange started on a failed link tries a new connection, so the reason changes
            // from the old loss to the refusal by the port where the relay was.
            QCOMPARE(rig.run(request).text, QStringLiteral("Port error - %1: Connection refused").arg(rig.relay.url()));
        }
        // The exchange keeps the URL it was built with, so the last run succeeds only if the relay
        // returns on the same port.
        QVERIFY2(rig.relay.start(), qPrintable(rig.relay.errorString()));
        QCOMPARE(rig.run(request).kind, Kind::Reply);
    }
};

QTEST_GUILESS_MAIN(NetworkLinkTest)
#include "tst_networklink.moc"
