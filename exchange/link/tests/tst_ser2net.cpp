// Real ser2net between a client and the simulated reader's terminal, both
// kinds of relay: what crosses it, what the Com Port Control settings do to
// the device, and what the relay says when it cannot serve.

#include "comportclient.h"
#include "frames.h"
#include "ser2netrelay.h"
#include "simulatedreader.h"

#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <optional>

using namespace std::chrono_literals;
using Kind = Ser2NetRelay::Kind;

Q_DECLARE_METATYPE(Ser2NetRelay::Kind)

namespace {

// Bounds a failure; on a working relay each step takes milliseconds.
constexpr int waitMs = 5000;

using TestFrames::aroundBody;

QByteArray everyByteValue()
{
    QByteArray bytes;
    for (int value = 0; value < 256; ++value)
        bytes.append(char(value));
    return bytes;
}

// A request whose LRC ends in FF, the escape byte, as about one in 128 does.
QByteArray requestWithFfInLrc()
{
    for (int value = 0;; ++value) {
        const QByteArray request = aroundBody(QByteArray::fromHex("030140") + char(value));
        if (request.endsWith(char(0xFF)))
            return request;
    }
}

// A client of the relay on a plain socket: the bytes as they come for a raw
// relay, or through the Com Port Control client, which answers the relay's
// negotiation as it arrives.
struct RelayClient {
    explicit RelayClient(Kind kind)
    {
        if (kind == Kind::Rfc2217)
            telnet.emplace();
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { take(socket.readAll()); });
    }

    bool connectTo(quint16 port, const QByteArray &opening = {})
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, waitMs))
            return false;
        socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        if (telnet)
            socket.write(opening.isNull() ? telnet->opening() : opening);
        return true;
    }

    void send(const QByteArray &bytes) { socket.write(telnet ? ComPortClient::encode(bytes) : bytes); }

    bool waitForData(qsizetype size)
    {
        return QTest::qWaitFor([&] { return data.size() >= size; }, waitMs);
    }

    bool waitForClose()
    {
        return QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, waitMs);
    }

    void take(const QByteArray &bytes)
    {
        if (!telnet) {
            data += bytes;
            return;
        }
        const auto out = telnet->decode(bytes);
        data += out.data;
        socket.write(out.replies);
    }

    QTcpSocket socket;
    std::optional<ComPortClient> telnet;
    QByteArray data;
};

// What a pseudo-terminal keeps of the line settings: Linux forces 8 data
// bits and no parity on it whatever is asked, so those two cannot be seen
// here; the bytes that ask for them are checked exactly in the codec's test.
struct LineSettings {
    speed_t speed = B0;
    bool twoStopBits = false;
    bool hardwareFlow = false;
};

std::optional<LineSettings> lineSettingsOf(const QString &terminal)
{
    const int fd = ::open(terminal.toLocal8Bit().constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    termios t{};
    const bool read = ::tcgetattr(fd, &t) == 0;
    ::close(fd);
    if (!read)
        return std::nullopt;
    return LineSettings{cfgetospeed(&t), (t.c_cflag & CSTOPB) != 0, (t.c_cflag & CRTSCTS) != 0};
}

const QByteArray defaultRequest = QByteArray::fromHex("0108000301404BB4");

}

class Ser2NetTest : public QObject
{
    Q_OBJECT

private slots:
    void exchangeThroughTheRelay_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");

        const QByteArray allBytes = aroundBody(QByteArray::fromHex("030140") + everyByteValue());
        const QByteArray ffInLrc = requestWithFfInLrc();
        for (auto [kind, name] : {std::pair{Kind::Raw, "raw"}, std::pair{Kind::Rfc2217, "rfc2217"}}) {
            QTest::addRow("%s: default request", name)
                << kind << defaultRequest << QByteArray::fromHex("010900030140004AB5");
            QTest::addRow("%s: every byte value both ways", name)
                << kind << allBytes << SimulatedReader::replyTo(allBytes, {});
            QTest::addRow("%s: FF in the request's LRC", name)
                << kind << ffInLrc << SimulatedReader::replyTo(ffInLrc, {});
        }
    }

    // The reader gets exactly the request and the client exactly the reply:
    // nothing doubled, nothing lost, no telnet command left in the data.
    void exchangeThroughTheRelay()
    {
        QFETCH(Kind, kind);
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);

        SimulatedReader reader;
        QVERIFY2(reader.listen(), qPrintable(reader.errorString()));
        QSignalSpy received(&reader, &SimulatedReader::requestReceived);
        Ser2NetRelay relay(reader.terminalPath(), kind);
        QVERIFY2(relay.start(), qPrintable(relay.errorString()));

        RelayClient client(kind);
        QVERIFY(client.connectTo(relay.port()));
        client.send(request);
        QVERIFY(client.waitForData(reply.size()));
        QCOMPARE(client.data.toHex(' '), reply.toHex(' '));
        QCOMPARE(received.size(), 1);
        QCOMPARE(received.first().first().toByteArray().toHex(' '), request.toHex(' '));
    }

    void comPortSettingsReachTheDevice_data()
    {
        QTest::addColumn<QByteArray>("opening");
        QTest::addColumn<speed_t>("speed");
        QTest::addColumn<bool>("twoStopBits");
        QTest::addColumn<bool>("hardwareFlow");

        ComPortClient client;
        QTest::newRow("the opening sets 9600 baud, 1 stop bit, no flow control")
            << client.opening() << speed_t(B9600) << false << false;
        // Shows that the relay's own settings were in force until then.
        QTest::newRow("negotiation alone leaves the relay's 1200 baud, 2 stop bits, hardware flow control")
            << QByteArray::fromHex("fffb00fffb03fffb2cfffd00fffd03") << speed_t(B1200) << true << true;
    }

    void comPortSettingsReachTheDevice()
    {
        QFETCH(QByteArray, opening);
        QFETCH(speed_t, speed);
        QFETCH(bool, twoStopBits);
        QFETCH(bool, hardwareFlow);

        SimulatedReader reader;
        QVERIFY2(reader.listen(), qPrintable(reader.errorString()));
        Ser2NetRelay relay(reader.terminalPath(), Kind::Rfc2217, QStringLiteral("1200e72,rtscts"));
        QVERIFY2(relay.start(), qPrintable(relay.errorString()));

        RelayClient client(Kind::Rfc2217);
        QVERIFY(client.connectTo(relay.port(), opening));
        // The relay takes the stream in order: once the reply is back, the
        // settings before the request have been applied.
        client.send(defaultRequest);
        QVERIFY(client.waitForData(9));

        const auto line = lineSettingsOf(reader.terminalPath());
        QVERIFY(line);
        QCOMPARE(line->speed, speed);
        QCOMPARE(line->twoStopBits, twoStopBits);
        QCOMPARE(line->hardwareFlow, hardwareFlow);
        QVERIFY(client.telnet->localEnabled(Telnet::comPortOption));
        QVERIFY(client.telnet->localEnabled(Telnet::binaryOption));
        QVERIFY(client.telnet->remoteEnabled(Telnet::binaryOption));
        QVERIFY(!client.telnet->remoteEnabled(Telnet::echoOption));
    }

    void relayTurnsTheClientAway_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<bool>("deviceMissing");
        QTest::addColumn<QByteArray>("text");
        for (auto [kind, name] : {std::pair{Kind::Raw, "raw"}, std::pair{Kind::Rfc2217, "rfc2217"}}) {
            QTest::addRow("%s: device cannot be opened", name)
                << kind << true << QByteArray("Device open failure: Value or file not found\r\n");
            QTest::addRow("%s: another client has the port", name)
                << kind << false << QByteArray("Port already in use\r\n");
        }
    }

    // One line of text as data, then the relay closes: a link must show it
    // as the reason and never take it for a reply.
    void relayTurnsTheClientAway()
    {
        QFETCH(Kind, kind);
        QFETCH(bool, deviceMissing);
        QFETCH(QByteArray, text);

        SimulatedReader reader;
        QVERIFY2(reader.listen(), qPrintable(reader.errorString()));
        Ser2NetRelay relay(deviceMissing ? QStringLiteral("/dev/q7265-no-such-device") : reader.terminalPath(),
                           kind);
        QVERIFY2(relay.start(), qPrintable(relay.errorString()));

        RelayClient first(kind);
        if (!deviceMissing) {
            QVERIFY(first.connectTo(relay.port()));
            first.send(defaultRequest);
            QVERIFY(first.waitForData(9));
        }
        RelayClient turnedAway(kind);
        QVERIFY(turnedAway.connectTo(relay.port()));
        QVERIFY(turnedAway.waitForClose());
        QCOMPARE(turnedAway.data, text);
    }

    // The link's tests stop the relay between exchanges and start it again:
    // the client's port name must stay right.
    void restartedRelayServesOnTheSamePort()
    {
        SimulatedReader reader;
        QVERIFY2(reader.listen(), qPrintable(reader.errorString()));
        Ser2NetRelay relay(reader.terminalPath(), Kind::Rfc2217);
        QVERIFY2(relay.start(), qPrintable(relay.errorString()));
        const QString url = relay.url();

        RelayClient before(Kind::Rfc2217);
        QVERIFY(before.connectTo(relay.port()));
        relay.stop();
        QVERIFY(before.waitForClose());

        QVERIFY2(relay.start(), qPrintable(relay.errorString()));
        QCOMPARE(relay.url(), url);
        RelayClient after(Kind::Rfc2217);
        QVERIFY(after.connectTo(relay.port()));
        after.send(defaultRequest);
        QVERIFY(after.waitForData(9));
        QCOMPARE(after.data, QByteArray::fromHex("010900030140004AB5"));
    }
};

QTEST_GUILESS_MAIN(Ser2NetTest)
#include "tst_ser2net.moc"
