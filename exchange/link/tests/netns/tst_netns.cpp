// The network link against real ser2net in a network namespace of its own,
// with the faults a factory network has made real between the two: a
// partition while idle and in the middle of an exchange, packet loss, and
// delay with jitter. run.sh makes the namespaces and runs this inside the
// client's; the server's and the middle one's names come in the
// environment.

#include "frames.h"
#include "linkrecovery.h"
#include "outcomeprint.h"
#include "readerexchange.h"
#include "ser2netrelay.h"
#include "testcertificates.h"
#include "simulatedreader.h"
#include "tlsfiles.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <chrono>

using namespace std::chrono_literals;
using Kind = ExchangeOutcome::Kind;
using LinkState = ReaderExchange::LinkState;

namespace {

const QString serverAddress = QStringLiteral("10.72.65.2");
// Partitions take a connection's silence to be noticed; the link must see
// it within this, from the moment the packets stop.
constexpr auto deadLinkNoticed = 15s;

QString env(const char *name)
{
    return qEnvironmentVariable(name);
}

// Faults made with the namespaces' own tools: nftables on the server's side
// for drops and loss, the middle namespace's bridges for the delay path.
class Faults
{
public:
    ~Faults() { clear(); }

    bool partition() { return nft({"add table inet q7265fault",
                                   "add chain inet q7265fault in { type filter hook input priority 0; policy drop; }",
                                   "add chain inet q7265fault out { type filter hook output priority 0; policy drop; }"}); }
    bool loss(int percent)
    {
        const QString rule = QStringLiteral("numgen random mod 100 < %1 drop").arg(percent);
        return nft({"add table inet q7265fault",
                    "add chain inet q7265fault in { type filter hook input priority 0; }",
                    "add chain inet q7265fault out { type filter hook output priority 0; }",
                    "add rule inet q7265fault in " + rule, "add rule inet q7265fault out " + rule});
    }
    // The name server of the client's resolv.conf: there, and never answers.
    bool silentNameServer()
    {
        return nft({"add table inet q7265fault",
                    "add chain inet q7265fault in { type filter hook input priority 0; }",
                    "add rule inet q7265fault in udp dport 53 drop", "add rule inet q7265fault in tcp dport 53 drop"});
    }
    bool delay(bool on)
    {
        const QString middle = env("Q7265_NETNS_MIDDLE_NS");
        return ip({"-n", middle, "link", "set", "m0", "master", on ? "brA" : "br0"})
            && ip({"-n", middle, "link", "set", "m1", "master", on ? "brB" : "br0"});
    }
    void clear()
    {
        nft({"delete table inet q7265fault"}, false);
        delay(false);
    }

private:
    static bool ip(const QStringList &arguments)
    {
        QProcess process;
        process.start(QStringLiteral("ip"), arguments);
        return process.waitForFinished(5000) && process.exitCode() == 0;
    }
    static bool nft(const QStringList &commands, bool mustWork = true)
    {
        for (const QString &command : commands) {
            const bool done = ip(QStringList{"netns", "exec", env("Q7265_NETNS_SERVER_NS"), "nft"}
                                 + command.split(u' ', Qt::SkipEmptyParts));
            if (!done && mustWork)
                return false;
        }
        return true;
    }
};

ExchangeOutcome run(ReaderExchange &exchange, const QString &request, int limitMs = 20000)
{
    QSignalSpy finished(&exchange, &ReaderExchange::finished);
    exchange.start(request);
    if (!finished.wait(limitMs))
        return {Kind::Cancelled, QStringLiteral("<no outcome>")};
    return finished.first().first().value<ExchangeRecord>().outcome;
}

// Request i of a run carries i in its data, so that an answer read by the
// wrong exchange shows.
QString numberedRequest(int i)
{
    return QStringLiteral("09000301%1").arg(i & 0xFF, 2, 16, QChar(u'0')).toUpper() + QStringLiteral("40");
}

QString replyHexTo(const QString &request)
{
    return QString::fromLatin1(SimulatedReader::replyTo(TestFrames::ofRequest(request), {}).toHex().toUpper());
}

struct Scheme {
    const char *name;
    const char *accepter;  // ser2net's, before the address
};

}

class NetnsTest : public QObject
{
    Q_OBJECT

    TestCertificates m_certificates;
    TlsConfiguration m_tls;  // what the exchanges' TLS ports connect with
    quint16 m_nextPort = 4001;

    QString accepterFor(const QString &scheme)
    {
        const QString ssl = QStringLiteral("ssl(key=%1,cert=%2)")
                                .arg(m_certificates.path("server.key"), m_certificates.path("server.crt"));
        if (scheme == "socket")
            return QStringLiteral("tcp");
        if (scheme == "rfc2217")
            return QStringLiteral("telnet(rfc2217),tcp");
        if (scheme == "tls")
            return ssl + ",tcp";
        return "telnet(rfc2217)," + ssl + ",tcp";
    }

private slots:
    void initTestCase()
    {
        if (env("Q7265_NETNS_SERVER_NS").isEmpty())
            QSKIP("run by run.sh, inside the namespaces it makes (make test-netns)");
        QVERIFY2(m_certificates.make(), qPrintable(m_certificates.errorString()));
        const TlsLoad load = loadTlsFiles({m_certificates.path("trusted-ca.crt"), {}, {}});
        QVERIFY(!load.error);
        m_tls = load.configuration;
    }

    void cleanup()
    {
        Faults().clear();
    }

    void deadLinkNoticedAndBack_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<bool>("midExchange");
        for (const char *scheme : {"socket", "rfc2217", "rfc2217+tls"})
            QTest::addRow("%s: partition while idle", scheme) << scheme << false;
        for (const char *scheme : {"socket", "rfc2217"})
            QTest::addRow("%s: partition in the middle of a reply", scheme) << scheme << true;
    }

    // No FIN, no RST: the link must find out by itself, say so, and open
    // again by itself once the network is back.
    void deadLinkNoticedAndBack()
    {
        QFETCH(QString, scheme);
        QFETCH(bool, midExchange);

        SimBehaviour split;
        split.splitAt = 3;
        split.splitPause = 1500ms;
        SimulatedReader reader(midExchange ? split : SimBehaviour{});
        QVERIFY2(reader.listen(), qPrintable(reader.errorString()));
        Ser2NetRelay relay({reader.terminalPath(), accepterFor(scheme), serverAddress, m_nextPort++, {},
                            env("Q7265_NETNS_SERVER_NS"), true});
        QVERIFY2(relay.start(), qPrintable(relay.errorString()));
        const QString url = QStringLiteral("%1://%2").arg(scheme, relay.hostPort());
        ReaderExchange exchange(url, {2000ms, 1000ms});
        exchange.setTls(m_tls);
        LinkRecovery recovery(exchange);
        exchange.openLink();
        QTRY_COMPARE_WITH_TIMEOUT(exchange.linkState(), LinkState::Open, 5000);

        Faults faults;
        QElapsedTimer sincePartition;
        if (midExchange) {
            QSignalSpy finished(&exchange, &ReaderExchange::finished);
            exchange.start(QStringLiteral("0800030140"));
            // The reply's first bytes are on their way; the rest never will be.
            QTRY_VERIFY_WITH_TIMEOUT(reader.bytesSent() >= 3, 3000);
            QTest::qWait(50);
            QVERIFY(faults.partition());
            sincePartition.start();
            QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 5000);
            // Three bytes of the reply came: too few to be one.
            QCOMPARE(finished.first().first().value<ExchangeRecord>().outcome,
                     (ExchangeOutcome{Kind::Timeout, QStringLiteral("Timeout - No response")}));
        } else {
            QVERIFY(faults.partition());
            sincePartition.start();
        }
        QTRY_COMPARE_WITH_TIMEOUT(exchange.linkState(), LinkState::Failed, 30000);
        const qint64 noticedMs = sincePartition.elapsed();
        qInfo("dead link noticed %.1f s after the partition: %s", noticedMs / 1000.0, qPrintable(exchange.linkError()));
        QVERIFY2(noticedMs <= std::chrono::milliseconds(deadLinkNoticed).count(), qPrintable(QString::number(noticedMs)));
        QVERIFY(recovery.nextTry().has_value());

        faults.clear();
        reader.setBehaviour({});
        QTRY_COMPARE_WITH_TIMEOUT(exchange.linkState(), LinkState::Open, 35000);
        QCOMPARE(run(exchange, QStringLiteral("0800030140")),
                 (ExchangeOutcome{Kind::Reply, QStringLiteral("010900030140004AB5")}));
    }

    void badNetwork_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<int>("lossPercent");
        QTest::addColumn<bool>("delayed");
        QTest::addColumn<int>("leastReplies");  // of 30
        QTest::newRow("socket: 5 % loss each way") << "socket" << 5 << false << 27;
        QTest::newRow("rfc2217: 5 % loss each way") << "rfc2217" << 5 << false << 27;
        QTest::newRow("socket: 30 % loss each way") << "socket" << 30 << false << 0;
        QTest::newRow("rfc2217+tls: 30 % loss each way") << "rfc2217+tls" << 30 << false << 0;
        QTest::newRow("socket: 50 ms +- 20 ms each way") << "socket" << 0 << true << 30;
        QTest::newRow("rfc2217+tls: 50 ms +- 20 ms each way") << "rfc2217+tls" << 0 << true << 30;
    }

    // Each outcome is the reader's own reply to that very request, or a
    // clear timeout or port error: never another's reply, never a checksum
    // spoiled by bytes out of place.
    void badNetwork()
    {
        QFETCH(QString, scheme);
        QFETCH(int, lossPercent);
        QFETCH(bool, delayed);
        QFETCH(int, leastReplies);

        SimulatedReader reader;
        QVERIFY2(reader.listen(), qPrintable(reader.errorString()));
        Ser2NetRelay relay({reader.terminalPath(), accepterFor(scheme), serverAddress, m_nextPort++, {},
                            env("Q7265_NETNS_SERVER_NS"), true});
        QVERIFY2(relay.start(), qPrintable(relay.errorString()));
        Faults faults;
        QVERIFY(lossPercent == 0 || faults.loss(lossPercent));
        QVERIFY(!delayed || faults.delay(true));

        ReaderExchange exchange(QStringLiteral("%1://%2").arg(scheme, relay.hostPort()), {2000ms, 1000ms});
        exchange.setTls(m_tls);
        QMap<Kind, int> kinds;
        for (int i = 0; i < 30; ++i) {
            const QString request = numberedRequest(i);
            const ExchangeOutcome outcome = run(exchange, request);
            ++kinds[outcome.kind];
            switch (outcome.kind) {
            case Kind::Reply:
                QCOMPARE(outcome.text, replyHexTo(request));
                break;
            case Kind::Timeout:
                QCOMPARE(outcome.text, QStringLiteral("Timeout - No response"));
                break;
            case Kind::PortError:
                QVERIFY2(outcome.text.startsWith(QStringLiteral("Port error - ")), qPrintable(outcome.text));
                break;
            default:
                QFAIL(qPrintable(QStringLiteral("exchange %1 (%2): %3").arg(i).arg(request, outcome.text)));
            }
        }
        qInfo("replies %d, timeouts %d, port errors %d", kinds.value(Kind::Reply), kinds.value(Kind::Timeout),
              kinds.value(Kind::PortError));
        QVERIFY(kinds.value(Kind::Reply) >= leastReplies);
    }

    // A name server that never answers: q7265-send gives up at the connect
    // bound and is gone then, not after the resolver's own 30 s.
    void lookupNeverAnswered()
    {
        Faults faults;
        QVERIFY(faults.silentNameServer());
        QProcess send;
        send.setProcessChannelMode(QProcess::MergedChannels);
        QElapsedTimer clock;
        clock.start();
        send.start(env("Q7265_SEND"), {"--port", "socket://reader-rack.test:4001", "0800030140"});
        QVERIFY(send.waitForFinished(40000));
        const qint64 took = clock.elapsed();
        QCOMPARE(send.exitCode(), 2);
        QVERIFY2(send.readAll().contains("no connection within 5 s"), "no word on the bound");
        QVERIFY2(took >= 5000 && took < 6500, qPrintable(QString::number(took)));
    }

    // A fixture still booting: q7265-send waits for its server to listen.
    void waitForAServerStillBooting()
    {
        SimulatedReader reader;
        QVERIFY2(reader.listen(), qPrintable(reader.errorString()));
        Ser2NetRelay relay({reader.terminalPath(), accepterFor("socket"), serverAddress, m_nextPort++, {},
                            env("Q7265_NETNS_SERVER_NS"), false, false});
        QProcess send;
        send.start(env("Q7265_SEND"), {"--wait-port", "10", "--port", "socket://" + relay.hostPort(), "0800030140"});
        QVERIFY(send.waitForStarted());
        QTest::qWait(1500);
        QVERIFY2(relay.start(), qPrintable(relay.errorString()));
        // The reader answers from this process's event loop: no blocking wait.
        QTRY_COMPARE_WITH_TIMEOUT(send.state(), QProcess::NotRunning, 15000);
        QCOMPARE(send.readAllStandardOutput(), QByteArray("010900030140004AB5\n"));
        QCOMPARE(send.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(NetnsTest)
#include "tst_netns.moc"
