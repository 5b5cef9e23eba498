// The network links against serial servers of other makes than ser2net,
// each started on loopback for its case: pyserial's RFC 2217 server, sredird
// behind socat as inetd would run it, socat, ncat and OpenBSD nc as raw
// relays, openssl s_server and stunnel for TLS. Every byte value both ways,
// the line settings really applied on the far device, each kind of port
// reached under the wrong scheme, each TLS refusal, and a server killed
// mid-reply and started again.

#include "frames.h"
#include "outcomeprint.h"
#include "readerexchange.h"
#include "ser2netrelay.h"
#include "testcertificates.h"
#include "sendprocess.h"
#include "serverprocess.h"
#include "simulatedreader.h"
#include "tlsfiles.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

using namespace std::chrono_literals;
using Kind = ExchangeOutcome::Kind;

namespace {

constexpr ExchangeWaits quickWaits{1000ms, 500ms};

QString replyHexTo(const QString &request)
{
    return QString::fromLatin1(SimulatedReader::replyTo(TestFrames::ofRequest(request), {}).toHex().toUpper());
}

// The far device's settings as stty reads them, one word a setting.
QStringList terminalSettings(const QString &device)
{
    QProcess stty;
    stty.start(QStringLiteral("stty"), {QStringLiteral("-F"), device, QStringLiteral("-a")});
    if (!stty.waitForFinished(5000))
        return {};
    return QString::fromLocal8Bit(stty.readAllStandardOutput()).simplified().remove(u';').split(u' ');
}

bool setTerminal(const QString &device, const QStringList &settings)
{
    QProcess stty;
    stty.start(QStringLiteral("stty"), QStringList{QStringLiteral("-F"), device} + settings);
    return stty.waitForFinished(5000) && stty.exitCode() == 0;
}

}

// The processes of one case: the server, and for stunnel the relay behind it.
class Servers
{
public:
    Servers(const TestCertificates &certificates, const QString &folder)
        : m_certificates(certificates), m_folder(folder)
    {
    }

    // Starts `kind` in front of `device`; the port it listens on, or 0.
    quint16 start(const QString &kind, const QString &device)
    {
        const quint16 port = ServerProcess::freePort();
        if (kind.startsWith(QLatin1String("stunnel "))) {
            const quint16 inner = start(kind.mid(8), device);
            if (inner == 0)
                return 0;
            const QString config = QStringLiteral("%1/stunnel-%2.conf").arg(m_folder).arg(port);
            QFile file(config);
            if (!file.open(QIODevice::WriteOnly))
                return 0;
            file.write(QStringLiteral("foreground = yes\npid =\n[relay]\naccept = 127.0.0.1:%1\nconnect = 127.0.0.1:%2\n"
                                      "cert = %3\nkey = %4\n")
                           .arg(port)
                           .arg(inner)
                           .arg(m_certificates.path("server.crt"), m_certificates.path("server.key"))
                           .toUtf8());
            file.close();
            return run({QStringLiteral("stunnel4"), {config}, port, {}});
        }
        const QString listen = QStringLiteral("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr,fork").arg(port);
        if (kind == QLatin1String("pyserial"))
            return run({QStringLiteral("/usr/bin/python3"),
                        {QStringLiteral(INTEROP_DIR "/rfc2217_relay.py"), device, QString::number(port)}, port, {}});
        if (kind == QLatin1String("sredird"))
            return run({QStringLiteral("socat"),
                        {listen, QStringLiteral("EXEC:/usr/sbin/sredird 5 %1 %2/LCK..%3").arg(device, m_folder).arg(port)},
                        port, {}});
        if (kind == QLatin1String("socat"))
            return run({QStringLiteral("socat"), {listen, QStringLiteral("FILE:%1,raw,echo=0").arg(device)}, port, {}});
        if (kind == QLatin1String("socat IPv6"))
            return run({QStringLiteral("socat"),
                        {QStringLiteral("TCP6-LISTEN:%1,bind=[::1],reuseaddr,fork").arg(port),
                         QStringLiteral("FILE:%1,raw,echo=0").arg(device)},
                        port, {}});
        if (kind == QLatin1String("ncat"))
            return run({QStringLiteral("ncat"), {"-l", "127.0.0.1", QString::number(port)}, port, device});
        if (kind == QLatin1String("OpenBSD nc"))
            return run({QStringLiteral("nc.openbsd"), {"-l", "127.0.0.1", QString::number(port)}, port, device});
        if (kind.startsWith(QLatin1String("s_server"))) {
            // "s_server KEY OPTION...": the server certificate, then openssl's options.
            QStringList words = kind.split(u' ').mid(1);
            const QString certificate = words.takeFirst();
            QStringList arguments{"s_server", "-quiet", "-accept", QStringLiteral("127.0.0.1:%1").arg(port),
                                  "-cert", m_certificates.path(certificate + ".crt"),
                                  "-key", m_certificates.path(certificate + ".key")};
            if (words.contains(QLatin1String("-Verify")))
                arguments << "-CAfile" << m_certificates.path("trusted-ca.crt") << "-verify_return_error";
            return run({QStringLiteral("openssl"), arguments + words, port, device});
        }
        m_error = QStringLiteral("no server \"%1\"").arg(kind);
        return 0;
    }

    void stopAll()
    {
        for (auto &process : m_processes)
            process->stop();
    }

    // On the same ports, in the order first started.
    bool restartAll()
    {
        for (auto &process : m_processes) {
            if (!process->start()) {
                m_error = process->errorString();
                return false;
            }
        }
        return true;
    }

    QString errorString() const { return m_error; }
    QString output()
    {
        QString all;
        for (auto &process : m_processes)
            all += process->output();
        return all;
    }

private:
    quint16 run(ServerProcess::Setup setup)
    {
        const quint16 port = setup.port;
        m_processes.push_back(std::make_unique<ServerProcess>(std::move(setup)));
        if (!m_processes.back()->start()) {
            m_error = m_processes.back()->errorString();
            return 0;
        }
        return port;
    }

    const TestCertificates &m_certificates;
    QString m_folder;
    std::vector<std::unique_ptr<ServerProcess>> m_processes;
    QString m_error;
};

class InteropTest : public QObject
{
    Q_OBJECT

    TestCertificates m_certificates;
    TlsConfiguration m_tls;  // what the exchanges' TLS ports connect with
    QTemporaryDir m_folder;

    bool useFiles(const QStringList &files)
    {
        const auto file = [this](const QString &name) { return name.isEmpty() ? name : m_certificates.path(name); };
        const TlsLoad load = loadTlsFiles({file(files.value(0)), file(files.value(1)), file(files.value(2))});
        m_tls = load.configuration;
        return !load.error;
    }

    // One exchange, its record once it has ended.
    static ExchangeRecord exchangeOnce(ReaderExchange &exchange, const QString &request)
    {
        QSignalSpy finished(&exchange, &ReaderExchange::finished);
        exchange.start(request);
        if (finished.isEmpty() && !finished.wait(10000))
            return {};
        return finished.first().first().value<ExchangeRecord>();
    }

private slots:
    void initTestCase()
    {
        for (const char *program : {"socat", "ncat", "nc.openbsd", "stunnel4", "openssl", "stty"}) {
            if (QStandardPaths::findExecutable(QLatin1String(program)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed (make test-interop installs it)").arg(program)));
        }
        if (!QFile::exists(QStringLiteral("/usr/sbin/sredird")) || !QFile::exists(QStringLiteral("/usr/bin/python3")))
            QSKIP("sredird or python3 is not installed (make test-interop installs them)");
        QVERIFY2(m_certificates.make(), qPrintable(m_certificates.errorString()));
        QVERIFY(m_folder.isValid());
    }

    void everyByteBothWays_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QStringList>("files");  // ca, cert, key

        const QStringList trust{"trusted-ca.crt"};
        QTest::newRow("pyserial's RFC 2217 server") << "pyserial" << "rfc2217" << QStringList();
        QTest::newRow("socat, raw, over IPv6") << "socat IPv6" << "socket" << QStringList();
        QTest::newRow("sredird through socat") << "sredird" << "rfc2217" << QStringList();
        QTest::newRow("socat, raw") << "socat" << "socket" << QStringList();
        QTest::newRow("ncat, raw") << "ncat" << "socket" << QStringList();
        QTest::newRow("OpenBSD nc, raw") << "OpenBSD nc" << "socket" << QStringList();
        QTest::newRow("openssl s_server, TLS 1.2 only, RSA") << "s_server rsa-server -tls1_2" << "tls" << trust;
        QTest::newRow("openssl s_server, TLS 1.3 only, EC") << "s_server server -tls1_3" << "tls" << trust;
        QTest::newRow("openssl s_server, client certificate required, TLS 1.2")
            << "s_server server -tls1_2 -Verify 1" << "tls" << QStringList{"trusted-ca.crt", "client.crt", "client.key"};
        QTest::newRow("openssl s_server, client certificate required, TLS 1.3, RSA client")
            << "s_server server -tls1_3 -Verify 1" << "tls"
            << QStringList{"trusted-ca.crt", "rsa-client.crt", "rsa-client.key"};
        QTest::newRow("stunnel in front of socat") << "stunnel socat" << "tls" << trust;
        QTest::newRow("stunnel in front of sredird") << "stunnel sredird" << "rfc2217+tls" << trust;
    }

    void everyByteBothWays()
    {
        QFETCH(QString, server);
        QFETCH(QString, scheme);
        QFETCH(QStringList, files);
        QVERIFY(useFiles(files));

        SimulatedReader reader;
        QVERIFY2(reader.listen(), qPrintable(reader.errorString()));
        Servers servers(m_certificates, m_folder.path());
        const quint16 port = servers.start(server, reader.terminalPath());
        QVERIFY2(port != 0, qPrintable(servers.errorString()));

        const QString host = server.endsWith(QLatin1String("IPv6")) ? QStringLiteral("[::1]") : QStringLiteral("127.0.0.1");
        ReaderExchange exchange(QStringLiteral("%1://%2:%3").arg(scheme, host).arg(port), quickWaits);
        exchange.setTls(m_tls);
        const QString request = TestFrames::everyByteRequest();
        for (int round = 0; round < 3; ++round) {
            const ExchangeRecord record = exchangeOnce(exchange, request);
            QVERIFY2(record.outcome.text == replyHexTo(request),
                     qPrintable(record.outcome.text + u'\n' + servers.output()));
            QCOMPARE(record.link, QStringList());
        }
    }

    // The far device set otherwise before; during the connection stty reads
    // it at 9600 8N1 without flow control.
    void lineSettingsApplied_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("scheme");
        QTest::newRow("pyserial's RFC 2217 server") << "pyserial" << "rfc2217";
        QTest::newRow("sredird through socat") << "sredird" << "rfc2217";
        QTest::newRow("sredird behind stunnel") << "stunnel sredird" << "rfc2217+tls";
    }

    void lineSettingsApplied()
    {
        QFETCH(QString, server);
        QFETCH(QString, scheme);
        QVERIFY(useFiles({"trusted-ca.crt"}));

        SimulatedReader reader;
        QVERIFY2(reader.listen(), qPrintable(reader.errorString()));
        // A pseudo-terminal keeps no parity and no data size but 8; speed,
        // stop bits and both kinds of flow control it keeps.
        QVERIFY(setTerminal(reader.terminalPath(), {"1200", "cstopb", "crtscts", "ixon", "ixoff"}));
        QVERIFY(terminalSettings(reader.terminalPath()).contains(QStringLiteral("1200")));
        Servers servers(m_certificates, m_folder.path());
        const quint16 port = servers.start(server, reader.terminalPath());
        QVERIFY2(port != 0, qPrintable(servers.errorString()));

        ReaderExchange exchange(QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(port), quickWaits);
        exchange.setTls(m_tls);
        const ExchangeRecord record = exchangeOnce(exchange, QStringLiteral("0800030140"));
        QCOMPARE(record.outcome.text, replyHexTo(QStringLiteral("0800030140")));
        QCOMPARE(record.link, QStringList());
        QCOMPARE(exchange.linkState(), ReaderExchange::LinkState::Open);
        const QStringList settings = terminalSettings(reader.terminalPath());
        for (const char *word : {"9600", "cs8", "-parenb", "-cstopb", "-crtscts", "-ixon", "-ixoff"})
            QVERIFY2(settings.contains(QLatin1String(word)), qPrintable(word + (u' ' + settings.join(u' '))));
    }

    // Each kind of port under another's scheme: one line naming the scheme
    // to use, and where the server's first words tell, before the frame.
    void wrongScheme_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<bool>("silentReader");
        QTest::addColumn<QString>("reason");      // %1: the host and port; either of two split by |
        QTest::addColumn<QString>("note");        // in the record's link notes, if any
        QTest::addColumn<bool>("frameReaches");   // whether the frame reached the reader

        const QString telnet = QStringLiteral("the server speaks telnet: use rfc2217://%1");
        const QString raw = QStringLiteral("the server never negotiated telnet within 1 s: a raw port wants %1, and an "
                                           "RFC 2217 server that serves one client at a time answers nothing while "
                                           "busy with another");
        QTest::newRow("socket:// to pyserial's RFC 2217 server")
            << "pyserial" << "socket" << false << telnet << QString() << false;
        QTest::newRow("socket:// to sredird") << "sredird" << "socket" << false << telnet << QString() << false;
        QTest::newRow("rfc2217:// to socat, raw")
            << "socat" << "rfc2217" << false << raw.arg("socket://%1") << QString() << false;
        QTest::newRow("rfc2217:// to ncat, raw")
            << "ncat" << "rfc2217" << false << raw.arg("socket://%1") << QString() << false;
        QTest::newRow("rfc2217:// to OpenBSD nc, raw")
            << "OpenBSD nc" << "rfc2217" << false << raw.arg("socket://%1") << QString() << false;
        QTest::newRow("rfc2217+tls:// to stunnel in front of socat")
            << "stunnel socat" << "rfc2217+tls" << false << raw.arg("tls://%1") << QString() << false;
        QTest::newRow("tls:// to stunnel in front of sredird")
            << "stunnel sredird" << "tls" << false << "the server speaks telnet: use rfc2217+tls://%1" << QString()
            << false;
        QTest::newRow("tls:// to sredird: a plain answer to the handshake")
            << "sredird" << "tls" << false << "the server does not speak TLS: use socket://%1 or rfc2217://%1"
            << "TLS: Error during SSL handshake: error:0A00010B:SSL routines::wrong version number" << false;
        QTest::newRow("tls:// to socat, raw, with a silent reader: no answer to the handshake")
            << "socat" << "tls" << true << "the server sent no TLS answer within 5 s: a plain port wants socket://%1 "
                                           "or rfc2217://%1"
            << QString() << false;
        // A TLS server makes nothing of a frame and hangs up without a word,
        // as a relay that goes away just then would: a hint, not the reason.
        const QString hint = QStringLiteral("the server hung up at the first bytes sent, with nothing sent back: a TLS "
                                            "server does that; if it is one, use %1");
        QTest::newRow("socket:// to openssl s_server")
            << "s_server server" << "socket" << false << "connection closed|connection reset" << hint.arg("tls://%1")
            << false;
        QTest::newRow("rfc2217:// to stunnel") << "stunnel socat" << "rfc2217" << false
                                               << "connection closed|connection reset" << hint.arg("rfc2217+tls://%1")
                                               << false;
    }

    void wrongScheme()
    {
        QFETCH(QString, server);
        QFETCH(QString, scheme);
        QFETCH(bool, silentReader);
        QFETCH(QString, reason);
        QFETCH(QString, note);
        QFETCH(bool, frameReaches);
        QVERIFY(useFiles({"trusted-ca.crt"}));

        SimBehaviour behaviour;
        behaviour.silent = silentReader;
        SimulatedReader reader(behaviour);
        QVERIFY2(reader.listen(), qPrintable(reader.errorString()));
        QSignalSpy requests(&reader, &SimulatedReader::requestReceived);
        Servers servers(m_certificates, m_folder.path());
        const quint16 port = servers.start(server, reader.terminalPath());
        QVERIFY2(port != 0, qPrintable(servers.errorString()));

        const QString hostPort = QStringLiteral("127.0.0.1:%1").arg(port);
        const QString url = QStringLiteral("%1://%2").arg(scheme, hostPort);
        ReaderExchange exchange(url, quickWaits);
        exchange.setTls(m_tls);
        const QString request = QStringLiteral("0800030140");
        const ExchangeRecord record = exchangeOnce(exchange, request);
        QCOMPARE(record.outcome.kind, Kind::PortError);
        QStringList lines;
        for (const QString &either : QString(reason).replace("%1", hostPort).split(u'|'))
            lines.append(QStringLiteral("Port error - %1: %2").arg(url, either));
        QVERIFY2(lines.contains(record.outcome.text), qPrintable(record.outcome.text));
        if (!note.isEmpty())
            QVERIFY2(record.link.contains(QString(note).replace("%1", hostPort)), qPrintable(record.link.join(u'\n')));
        const QByteArray frame = TestFrames::ofRequest(request);
        const bool reached = std::any_of(requests.begin(), requests.end(),
                                         [&](const QList<QVariant> &r) { return r.first().toByteArray() == frame; });
        QCOMPARE(reached, frameReaches);
    }

    // What each refusal of a TLS server means, whatever OpenSSL calls it;
    // its own words stay in the record for --verbose.
    void tlsRefusal_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("openssl");  // in the link notes

        const QStringList trust{"trusted-ca.crt"};
        const QStringList stranger{"trusted-ca.crt", "stranger-client.crt", "stranger-client.key"};
        const QString wanted = QStringLiteral("TLS: the server closed the connection: it may want a client "
                                              "certificate (--cert, --key)");
        const QString refused = QStringLiteral("TLS: the server refused the client certificate (issued by stranger-ca)");
        const QString nothing = QStringLiteral("TLS: the server and this program have no TLS version or cipher in common");
        QTest::newRow("TLS 1.2, client certificate required, none given")
            << "s_server server -tls1_2 -Verify 1" << trust << wanted << "alert handshake failure";
        QTest::newRow("TLS 1.3, client certificate required, none given")
            << "s_server server -tls1_3 -Verify 1" << trust << wanted << "alert certificate required";
        QTest::newRow("TLS 1.2, a client certificate from another CA")
            << "s_server server -tls1_2 -Verify 1" << stranger << refused << "alert unknown ca";
        QTest::newRow("TLS 1.3, a client certificate from another CA, RSA server")
            << "s_server rsa-server -tls1_3 -Verify 1" << stranger << refused << "alert unknown ca";
        QTest::newRow("no cipher in common") << "s_server server -tls1_2 -cipher NULL-SHA256@SECLEVEL=0" << trust
                                             << nothing << "alert handshake failure";
        QTest::newRow("no TLS version in common") << "s_server server -tls1_1 -cipher DEFAULT@SECLEVEL=0" << trust
                                                  << nothing << "alert protocol version";
    }

    void tlsRefusal()
    {
        QFETCH(QString, server);
        QFETCH(QStringList, files);
        QFETCH(QString, reason);
        QFETCH(QString, openssl);
        QVERIFY(useFiles(files));

        SimulatedReader reader;
        QVERIFY2(reader.listen(), qPrintable(reader.errorString()));
        Servers servers(m_certificates, m_folder.path());
        const quint16 port = servers.start(server, reader.terminalPath());
        QVERIFY2(port != 0, qPrintable(servers.errorString()));

        const QString url = QStringLiteral("tls://127.0.0.1:%1").arg(port);
        ReaderExchange exchange(url, quickWaits);
        exchange.setTls(m_tls);
        const ExchangeRecord record = exchangeOnce(exchange, QStringLiteral("0800030140"));
        QCOMPARE(record.outcome, (ExchangeOutcome{Kind::PortError, QStringLiteral("Port error - %1: %2").arg(url, reason)}));
        QVERIFY2(record.link.size() == 1 && record.link.first().startsWith(QLatin1String("TLS: "))
                     && record.link.first().contains(openssl),
                 qPrintable(record.link.join(u'\n')));
        QCOMPARE(reader.bytesReceived(), 0);
    }

    // pyserial's server serves one client at a time; the next one is let
    // in by the system and then hears nothing.
    void oneConnectionServerBusy()
    {
        SimulatedReader reader;
        QVERIFY2(reader.listen(), qPrintable(reader.errorString()));
        Servers servers(m_certificates, m_folder.path());
        const quint16 port = servers.start(QStringLiteral("pyserial"), reader.terminalPath());
        QVERIFY2(port != 0, qPrintable(servers.errorString()));
        QTcpSocket first;
        first.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(first.waitForConnected(2000));
        QVERIFY(first.waitForReadyRead(2000));  // served: its negotiation came

        const QString url = QStringLiteral("rfc2217://127.0.0.1:%1").arg(port);
        ReaderExchange exchange(url, quickWaits);
        exchange.setTls(m_tls);
        const ExchangeRecord record = exchangeOnce(exchange, QStringLiteral("0800030140"));
        QCOMPARE(record.outcome.kind, Kind::PortError);
        QVERIFY2(record.outcome.text.startsWith(QStringLiteral("Port error - %1: the server never negotiated telnet").arg(url)),
                 qPrintable(record.outcome.text));
        QCOMPARE(reader.bytesReceived(), 0);
    }

    // A banner, or chatter, before the first frame is dropped and counted.
    void bytesBeforeTheFirstFrameCounted()
    {
        SimulatedReader reader;
        QVERIFY2(reader.listen(), qPrintable(reader.errorString()));
        Servers servers(m_certificates, m_folder.path());
        const quint16 port = servers.start(QStringLiteral("socat"), reader.terminalPath());
        QVERIFY2(port != 0, qPrintable(servers.errorString()));

        ReaderExchange exchange(QStringLiteral("socket://127.0.0.1:%1").arg(port), quickWaits);
        exchange.setTls(m_tls);
        exchange.openLink();
        QTRY_COMPARE(exchange.linkState(), ReaderExchange::LinkState::Open);
        const QByteArray banner("WELCOME\r\n");
        reader.sendRaw(banner);
        QTest::qWait(200);
        const ExchangeRecord record = exchangeOnce(exchange, QStringLiteral("0800030140"));
        QCOMPARE(record.outcome.text, replyHexTo(QStringLiteral("0800030140")));
        QCOMPARE(record.dropped, int(banner.size()));
    }

    // The server goes in the middle of a reply: the exchange ends at once
    // with the port's error, not at the end of its wait; once it is back,
    // the next exchange connects again and gets its reply.
    void serverKilledMidReply_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("scheme");
        QTest::newRow("socat, raw") << "socat" << "socket";
        QTest::newRow("pyserial's RFC 2217 server") << "pyserial" << "rfc2217";
        QTest::newRow("sredird through socat") << "sredird" << "rfc2217";
        QTest::newRow("stunnel in front of socat") << "stunnel socat" << "tls";
    }

    void serverKilledMidReply()
    {
        QFETCH(QString, server);
        QFETCH(QString, scheme);
        QVERIFY(useFiles({"trusted-ca.crt"}));

        SimBehaviour behaviour;
        behaviour.splitAt = 6;
        behaviour.splitPause = 1500ms;
        SimulatedReader reader(behaviour);
        QVERIFY2(reader.listen(), qPrintable(reader.errorString()));
        Servers servers(m_certificates, m_folder.path());
        const quint16 port = servers.start(server, reader.terminalPath());
        QVERIFY2(port != 0, qPrintable(servers.errorString()));

        ReaderExchange exchange(QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(port),
                                ExchangeWaits{5000ms, 5000ms});
        exchange.setTls(m_tls);
        QSignalSpy read(&exchange, &ReaderExchange::replyRead);
        QSignalSpy finished(&exchange, &ReaderExchange::finished);
        exchange.start(QStringLiteral("0800030140"));
        QVERIFY(read.wait(5000));
        QElapsedTimer clock;
        clock.start();
        servers.stopAll();
        QVERIFY(finished.wait(5000));
        const auto record = finished.first().first().value<ExchangeRecord>();
        QCOMPARE(record.outcome.kind, Kind::PortError);
        QVERIFY2(clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));

        // The rest of the cut reply is the reader's to finish first.
        QTRY_COMPARE_WITH_TIMEOUT(reader.bytesSent(), qint64(9), 5000);
        reader.setBehaviour({});
        QVERIFY2(servers.restartAll(), qPrintable(servers.errorString()));
        const ExchangeRecord again = exchangeOnce(exchange, QStringLiteral("0800030140"));
        QCOMPARE(again.outcome.text, replyHexTo(QStringLiteral("0800030140")));
    }

    // Through the program: OpenSSL's own words under --verbose beside the
    // plain line, and close_notify at exit, which a TLS server otherwise
    // reports as an unexpected end.
    void programAgainstTls()
    {
        SimulatedReader reader;
        QVERIFY2(reader.listen(), qPrintable(reader.errorString()));
        Servers refusing(m_certificates, m_folder.path());
        const quint16 refusingPort = refusing.start(QStringLiteral("s_server server -tls1_2 -Verify 1"), reader.terminalPath());
        QVERIFY2(refusingPort != 0, qPrintable(refusing.errorString()));
        const QString refusingUrl = QStringLiteral("tls://127.0.0.1:%1").arg(refusingPort);
        const Run refused = runSend({"--verbose", "--ca", m_certificates.path("trusted-ca.crt"), "--port", refusingUrl,
                                     "0800030140"});
        QCOMPARE(refused.exitCode, 2);
        QVERIFY2(refused.err.contains(QStringLiteral(" link TLS: Error during SSL handshake: ")) &&
                     refused.err.contains(QStringLiteral("alert handshake failure\n")),
                 qPrintable(refused.err));
        QVERIFY2(refused.err.contains(QStringLiteral("q7265-send: cannot open %1: TLS: the server closed the connection: "
                                                     "it may want a client certificate (--cert, --key)\n").arg(refusingUrl)),
                 qPrintable(refused.err));

        Servers serving(m_certificates, m_folder.path());
        const quint16 port = serving.start(QStringLiteral("s_server server -tls1_3"), reader.terminalPath());
        QVERIFY2(port != 0, qPrintable(serving.errorString()));
        const Run run = runSend({"--ca", m_certificates.path("trusted-ca.crt"), "--port",
                                 QStringLiteral("tls://127.0.0.1:%1").arg(port), "0800030140", "0800030140"});
        QCOMPARE(run.out, replyHexTo(QStringLiteral("0800030140")).repeated(1) + u'\n'
                              + replyHexTo(QStringLiteral("0800030140")) + u'\n');
        // The record carries the link's notes: here the hint of a TLS
        // server reached as a raw port.
        const Run raw = runSend({"--json", "--port", QStringLiteral("socket://127.0.0.1:%1").arg(port), "0800030140"});
        const QJsonObject record = QJsonDocument::fromJson(raw.out.toUtf8()).object();
        QCOMPARE(record["kind"].toString(), QStringLiteral("port-error"));
        QVERIFY2(record["link"].toArray().first().toString().startsWith(QLatin1String("the server hung up at the first bytes sent")),
                 qPrintable(raw.out));

        QTest::qWait(200);
        serving.stopAll();
        const QString said = serving.output();
        QVERIFY2(!said.contains(QLatin1String("unexpected eof")), qPrintable(said));
    }
};

QTEST_GUILESS_MAIN(InteropTest)
#include "tst_interop.moc"
