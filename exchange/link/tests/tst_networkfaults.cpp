// Network links against a small scripted server on loopback: a connection
// that ends by reset or by close is named for how it ended and the next
// exchange connects at once, the connect bound is whole, and a telnet server
// that floods negotiation and never reads ends the link rather than the
// program's memory.

#include "frames.h"
#include "outcomeprint.h"
#include "readerexchange.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>

using namespace std::chrono_literals;
using Kind = ExchangeOutcome::Kind;
using LinkState = ReaderExchange::LinkState;

namespace {

constexpr ExchangeWaits quickWaits{1000ms, 500ms};
const QString request = QStringLiteral("0800030140");
const QByteArray frame = QByteArray::fromHex("0108000301404BB4");
const QByteArray reply = QByteArray::fromHex("010900030140004AB5");

enum class End { Reset, Close };

void end(QTcpSocket *socket, End how)
{
    if (how == End::Reset) {
        const linger now{1, 0};
        ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
    }
    socket->disconnectFromHost();
    socket->abort();
}

// Answers every frame with the reader's reply; each new connection gets the
// script's turn first (its number from 1), which may end it or take it over.
class ScriptedServer : public QObject
{
public:
    using Script = std::function<bool(QTcpSocket *, int number)>;  // true: taken over

    explicit ScriptedServer(Script script, QByteArray answer = reply) : m_script(std::move(script))
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this, answer] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                if (m_script(socket, ++m_connections))
                    continue;
                auto buffer = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, socket, [socket, buffer, answer] {
                    *buffer += socket->readAll();
                    for (; buffer->size() >= frame.size(); buffer->remove(0, frame.size()))
                        socket->write(answer);
                });
            }
        });
    }

    QString url() const { return QStringLiteral("socket://127.0.0.1:%1").arg(m_server.serverPort()); }
    int connections() const { return m_connections; }

private:
    QTcpServer m_server;
    Script m_script;
    int m_connections = 0;
};

}

class NetworkFaultsTest : public QObject
{
    Q_OBJECT

private slots:
    void connectionEnds_data()
    {
        QTest::addColumn<End>("how");
        QTest::addColumn<bool>("duringWait");
        QTest::addColumn<QString>("reason");
        QTest::newRow("reset during the header wait") << End::Reset << true << "connection reset";
        QTest::newRow("closed during the header wait") << End::Close << true << "connection closed";
        QTest::newRow("reset between exchanges") << End::Reset << false << "connection reset";
        QTest::newRow("closed between exchanges") << End::Close << false << "connection closed";
    }

    // The next exchange is started from the handler of the one the loss
    // ended, as a batch does: it must connect, not wait out the connect
    // bound on a socket that Qt's clean-up after the loss has closed.
    void connectionEnds()
    {
        QFETCH(End, how);
        QFETCH(bool, duringWait);
        QFETCH(QString, reason);

        ScriptedServer server([&](QTcpSocket *socket, int number) {
            if (number != 1)
                return false;
            connect(socket, &QTcpSocket::readyRead, socket, [socket, how, duringWait] {
                socket->readAll();
                if (duringWait) {
                    end(socket, how);
                    return;
                }
                socket->write(reply);
                QTimer::singleShot(100ms, socket, [socket, how] { end(socket, how); });
            });
            return true;
        });
        ReaderExchange exchange(server.url(), quickWaits);
        QList<ExchangeOutcome> outcomes;
        connect(&exchange, &ReaderExchange::finished, this, [&](const ExchangeRecord &record) {
            outcomes.append(record.outcome);
            if (outcomes.size() == 1 && duringWait)
                exchange.start(request);
        });
        exchange.start(request);
        if (!duringWait) {
            QTRY_COMPARE(outcomes.size(), 1);
            QCOMPARE(outcomes.first().kind, Kind::Reply);
            QTRY_COMPARE(exchange.linkState(), LinkState::Failed);
            QCOMPARE(exchange.linkError(), reason);
            exchange.start(request);
        }
        QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 2, 2000);
        if (duringWait)
            QCOMPARE(outcomes.first(),
                     (ExchangeOutcome{Kind::PortError, QStringLiteral("Port error - %1: %2").arg(server.url(), reason)}));
        QCOMPARE(outcomes.last(), (ExchangeOutcome{Kind::Reply, QString::fromLatin1(reply.toHex().toUpper())}));
        QCOMPARE(server.connections(), 2);
    }

    void unansweredFrame_data()
    {
        QTest::addColumn<int>("answerAfterMs");  // -1: never
        QTest::newRow("never answered") << -1;
        QTest::newRow("answered after the exchange gave up") << 1300;
    }

    // The answer to a frame that timed out may still come over TCP; it must
    // never be read as the answer to the next frame, which goes over a new
    // connection.
    void unansweredFrame()
    {
        QFETCH(int, answerAfterMs);
        const QByteArray busy = TestFrames::withLrc(QByteArray::fromHex("01090003014006"));  // status 06 instead of 00

        ScriptedServer server(
            [&](QTcpSocket *socket, int number) {
                if (number != 1)
                    return false;
                connect(socket, &QTcpSocket::readyRead, socket, [socket, answerAfterMs] {
                    socket->readAll();
                    if (answerAfterMs >= 0)
                        QTimer::singleShot(answerAfterMs, socket, [socket] { socket->write(reply); });
                });
                return true;
            },
            busy);
        ReaderExchange exchange(server.url(), {1000ms, 500ms, 0us, 500ms});
        QList<ExchangeOutcome> outcomes;
        connect(&exchange, &ReaderExchange::finished, this, [&](const ExchangeRecord &record) {
            outcomes.append(record.outcome);
            if (outcomes.size() == 1)
                exchange.start(request);
        });
        exchange.start(request);
        QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 2, 4000);
        QCOMPARE(outcomes.first(), (ExchangeOutcome{Kind::Timeout, QStringLiteral("Timeout - No response")}));
        QCOMPARE(outcomes.last().kind, Kind::Status);
        QCOMPARE(server.connections(), 2);
    }

    // A server whose queue of connections is full never answers the SYN:
    // the bound must end the attempt at 5 s, not before.
    void connectBoundIsWhole()
    {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        QVERIFY(listener >= 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        QVERIFY(::bind(listener, reinterpret_cast<sockaddr *>(&address), size) == 0);
        QVERIFY(::listen(listener, 0) == 0);
        QVERIFY(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &size) == 0);
        const quint16 port = ntohs(address.sin_port);
        QTcpSocket fillers[2];
        for (QTcpSocket &filler : fillers)
            filler.connectToHost(QHostAddress::LocalHost, port);
        QTest::qWait(100);

        ReaderExchange exchange(QStringLiteral("socket://127.0.0.1:%1").arg(port), quickWaits);
        QElapsedTimer clock;
        clock.start();
        exchange.openLink();
        QTRY_COMPARE_WITH_TIMEOUT(exchange.linkState(), LinkState::Failed, 8000);
        const qint64 took = clock.elapsed();
        ::close(listener);
        QCOMPARE(exchange.linkError(), QStringLiteral("no connection within 5 s"));
        QVERIFY2(took >= 5000 && took < 6000, qPrintable(QString::number(took)));
    }

    // A telnet server that opens with DO COM-PORT, as sredird does, and
    // acknowledges the line settings as the row says: WILL COM-PORT goes
    // before them, and what it kept or left unconfirmed is noted once.
    void lineSettingsAcknowledged_data()
    {
        QTest::addColumn<QByteArray>("acknowledgements");
        QTest::addColumn<QStringList>("notes");
        const QByteArray applied = QByteArray::fromHex("fffa2c6500002580fff0 fffa2c6608fff0 fffa2c6701fff0"
                                                       "fffa2c6801fff0 fffa2c6901fff0");
        QTest::newRow("each as sent") << applied << QStringList();
        QTest::newRow("its own baud rate and stop bits kept")
            << QByteArray::fromHex("fffa2c65000004b0fff0 fffa2c6608fff0 fffa2c6701fff0 fffa2c6802fff0 fffa2c6901fff0")
            << QStringList{"the server kept 1200 baud, not 9600; 2 stop bits, not 1 stop bit"};
        QTest::newRow("none") << QByteArray() << QStringList{"the server did not confirm the line settings"};
    }

    void lineSettingsAcknowledged()
    {
        QFETCH(QByteArray, acknowledgements);
        QFETCH(QStringList, notes);
        QByteArray heard;
        ScriptedServer server([&](QTcpSocket *socket, int) {
            socket->write(QByteArray::fromHex("fffd2c"));
            connect(socket, &QTcpSocket::readyRead, socket, [socket, &heard, acknowledgements] {
                heard += socket->readAll();
                if (heard.contains(QByteArray::fromHex("fffa2c05")))
                    socket->write(acknowledgements);
            });
            return true;
        });
        ReaderExchange exchange(QString(server.url()).replace("socket://", "rfc2217://"), quickWaits);
        QSignalSpy noted(&exchange, &ReaderExchange::linkNoted);
        exchange.openLink();
        QTRY_COMPARE_WITH_TIMEOUT(exchange.linkState(), LinkState::Open, 3000);
        QCOMPARE(exchange.linkNotes(), notes);
        QCOMPARE(noted.size(), notes.size());
        const qsizetype will = heard.indexOf(QByteArray::fromHex("fffb2c"));
        QVERIFY2(will >= 0 && will < heard.indexOf(QByteArray::fromHex("fffa2c")), heard.toHex(' ').constData());
    }

    // A frame with no answer sends the next over a new connection, where the
    // server says the same again: the note is kept once.
    void noteKeptOnceAcrossConnections()
    {
        ScriptedServer server([](QTcpSocket *socket, int) {
            socket->write(QByteArray::fromHex("fffd2c"));
            auto heard = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, socket, [socket, heard] {
                *heard += socket->readAll();
                if (heard->contains(QByteArray::fromHex("fffa2c05")) && !heard->contains("done")) {
                    heard->append("done");
                    socket->write(QByteArray::fromHex("fffa2c65000004b0fff0 fffa2c6608fff0 fffa2c6701fff0"
                                                      "fffa2c6801fff0 fffa2c6901fff0"));
                }
            });
            return true;
        });
        ReaderExchange exchange(QString(server.url()).replace("socket://", "rfc2217://"),
                                ExchangeWaits{300ms, 300ms});
        QSignalSpy finished(&exchange, &ReaderExchange::finished);
        const QStringList kept{"the server kept 1200 baud, not 9600"};
        for (int round = 1; round <= 2; ++round) {
            exchange.start(request);
            QVERIFY(finished.wait(5000));
            QCOMPARE(finished.last().first().value<ExchangeRecord>().outcome.kind, Kind::Timeout);
            QCOMPARE(finished.last().first().value<ExchangeRecord>().link, kept);
        }
        QCOMPARE(server.connections(), 2);
        QCOMPARE(exchange.linkNotes(), kept);
    }

    // Each offer turned off and on again is answered: a server that never
    // reads fills the queue, and the link gives up once it passes its limit.
    void floodOfNegotiationEndsTheLink()
    {
        QByteArray flood = QByteArray::fromHex("fffb00fffc00").repeated(100000);
        ScriptedServer server([&](QTcpSocket *socket, int) {
            socket->setReadBufferSize(1);
            const int small = 4096;
            ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
            const auto more = [socket, &flood] {
                if (socket->bytesToWrite() < flood.size())
                    socket->write(flood);
            };
            connect(socket, &QTcpSocket::bytesWritten, socket, more);
            more();
            return true;
        });
        ReaderExchange exchange(QString(server.url()).replace("socket://", "rfc2217://"), quickWaits);
        exchange.openLink();
        QTRY_COMPARE_WITH_TIMEOUT(exchange.linkState(), LinkState::Failed, 15000);
        QVERIFY2(exchange.linkError().startsWith(QStringLiteral("the server reads nothing of what is sent")),
                 qPrintable(exchange.linkError()));
    }
};

QTEST_GUILESS_MAIN(NetworkFaultsTest)
#include "tst_networkfaults.moc"
