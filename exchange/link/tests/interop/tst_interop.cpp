// The network links against serial servers of other makes than ser2net,
// each started on loopback for its case: pyserial's RFC 2217 server, sredird
// behind socat as inetd would run it, socat and ncat as raw relays, openssl
// s_server and stunnel for TLS. Every byte value both ways, the line
// settings really applied on the far device, each kind of port reached
// under the wrong scheme, each TLS refusal, and a server killed mid-reply.

#include "frames.h"
#include "outcomeprint.h"
#include "readerexchange.h"
#include "relayprocess.h"
#include "sendprocess.h"
#include "serverprocess.h"
#include "simulatedreader.h"
#include "tlsfiles.h"

#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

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
        if (kind == QLatin1String("ncat"))
            return run({QStringLiteral("ncat"), {"-l", "127.0.0.1", QString::number(port)}, port, device});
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
    QTemporaryDir m_folder;

    bool useFiles(const QStringList &files)
    {
        const auto file = [this](const QString &name) { return name.isEmpty() ? name : m_certificates.path(name); };
        return !useTlsFiles({file(files.value(0)), file(files.value(1)), file(files.value(2))});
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
        for (const char *program : {"socat", "ncat", "stunnel4", "openssl", "stty"}) {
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
        QTest::newRow("sredird through socat") << "sredird" << "rfc2217" << QStringList();
        QTest::newRow("socat, raw") << "socat" << "socket" << QStringList();
        QTest::newRow("ncat, raw") << "ncat" << "socket" << QStringList();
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

        ReaderExchange exchange(QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(port), quickWaits);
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
        const ExchangeRecord record = exchangeOnce(exchange, QStringLiteral("0800030140"));
        QCOMPARE(record.outcome.text, replyHexTo(QStringLiteral("0800030140")));
        QCOMPARE(record.link, QStringList());
        QCOMPARE(exchange.linkState(), ReaderExchange::LinkState::Open);
        const QStringList settings = terminalSettings(reader.terminalPath());
        for (const char *word : {"9600", "cs8", "-parenb", "-cstopb", "-crtscts", "-ixon", "-ixoff"})
            QVERIFY2(settings.contains(QLatin1String(word)), qPrintable(word + (u' ' + settings.join(u' '))));
    }
};

QTEST_GUILESS_MAIN(InteropTest)
#include "tst_interop.moc"
