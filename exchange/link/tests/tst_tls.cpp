// The exchange through real ser2net serving inside TLS, with certificates
// made for the run: every byte both ways over both kinds of port, and one
// clear line, with nothing sent to the reader, for each way the trust
// between the two ends can fail.

#include "frames.h"
#include "outcomeprint.h"
#include "readerexchange.h"
#include "ser2netrelay.h"
#include "testcertificates.h"
#include "simulatedreader.h"
#include "tlsfiles.h"
#include "tlsoptions.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QSettings>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>

#include <sys/stat.h>

using Kind = ExchangeOutcome::Kind;

namespace {

constexpr ExchangeWaits quickWaits{std::chrono::milliseconds(1000), std::chrono::milliseconds(500)};

QString replyHexTo(const QString &request)
{
    return QString::fromLatin1(SimulatedReader::replyTo(TestFrames::ofRequest(request), {}).toHex().toUpper());
}

struct Files {
    const char *ca;
    const char *cert;
    const char *key;
};

}

class TlsTest : public QObject
{
    Q_OBJECT

    TestCertificates m_certificates;

private slots:
    void initTestCase()
    {
        QVERIFY2(m_certificates.make(), qPrintable(m_certificates.errorString()));
    }

    void exchange_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("serverCert");
        QTest::addColumn<bool>("clientAuth");
        QTest::addColumn<QStringList>("files");  // ca, cert, key
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("failure");    // empty: the reader's reply

        const QStringList trust{"trusted-ca.crt", "", ""};
        const QStringList withClient{"trusted-ca.crt", "client.crt", "client.key"};
        for (const char *scheme : {"tls", "rfc2217+tls"}) {
            QTest::addRow("%s: every byte value both ways, server checked by address", scheme)
                << scheme << "127.0.0.1" << "server" << false << trust << TestFrames::everyByteRequest() << QString();
            QTest::addRow("%s: server checked by name", scheme)
                << scheme << "localhost" << "server" << false << trust << QStringLiteral("0800030140") << QString();
            QTest::addRow("%s: client certificate required and given", scheme)
                << scheme << "127.0.0.1" << "server" << true << withClient << QStringLiteral("0800030140") << QString();
        }
        const QString unknownCa = QStringLiteral(
            "TLS: the server's certificate is from an unknown CA (issued by %1); --ca names the CA to trust");
        QTest::newRow("only the system's CAs trusted")
            << "tls" << "127.0.0.1" << "server" << false << QStringList{"", "", ""} << "0800030140"
            << unknownCa.arg("trusted-ca");
        QTest::newRow("the server's CA is not the one named")
            << "tls" << "127.0.0.1" << "stranger-server" << false << trust << "0800030140"
            << unknownCa.arg("stranger-ca");
        QTest::newRow("the certificate is for another host")
            << "rfc2217+tls" << "127.0.0.1" << "other-host" << false << trust << "0800030140"
            << "TLS: the server's certificate is not for 127.0.0.1 (it is for rack-pi)";
        QTest::newRow("the certificate has expired")
            << "tls" << "127.0.0.1" << "expired" << false << trust << "0800030140"
            << "TLS: the server's certificate expired on 2020-01-02T00:00:00Z";
        QTest::newRow("client certificate required, none given")
            << "tls" << "127.0.0.1" << "server" << true << trust << "0800030140"
            << "TLS: the server closed the connection: it may want a client certificate (--cert, --key)";
        QTest::newRow("client certificate required, one from another CA given")
            << "rfc2217+tls" << "127.0.0.1" << "server" << true
            << QStringList{"trusted-ca.crt", "stranger-client.crt", "stranger-client.key"} << "0800030140"
            << "TLS: the server refused the client certificate (issued by stranger-ca)";
    }

    void exchange()
    {
        QFETCH(QString, scheme);
        QFETCH(QString, host);
        QFETCH(QString, serverCert);
        QFETCH(bool, clientAuth);
        QFETCH(QStringList, files);
        QFETCH(QString, request);
        QFETCH(QString, failure);

        const auto file = [this](const QString &name) { return name.isEmpty() ? name : m_certificates.path(name); };
        const std::optional<QString> unusable = useTlsFiles({file(files[0]), file(files[1]), file(files[2])});
        QVERIFY2(!unusable, qPrintable(unusable.value_or(QString())));

        SimulatedReader reader;
        QVERIFY2(reader.listen(), qPrintable(reader.errorString()));
        const QString ssl = QStringLiteral("ssl(key=%1,cert=%2%3)")
                                .arg(file(serverCert + ".key"), file(serverCert + ".crt"),
                                     clientAuth ? QStringLiteral(",clientauth") : QString());
        Ser2NetRelay relay({reader.terminalPath(),
                            scheme == "tls" ? ssl + ",tcp" : "telnet(rfc2217)," + ssl + ",tcp", "127.0.0.1", 0,
                            clientAuth ? m_certificates.authDirectory() : QString(), {}});
        QVERIFY2(relay.start(), qPrintable(relay.errorString()));

        const QString port = QStringLiteral("%1://%2:%3").arg(scheme, host).arg(relay.port());
        ReaderExchange exchange(port, quickWaits);
        QSignalSpy finished(&exchange, &ReaderExchange::finished);
        exchange.start(request);
        QVERIFY(finished.wait(10000));
        const ExchangeOutcome outcome = finished.first().first().value<ExchangeRecord>().outcome;
        if (failure.isEmpty()) {
            QCOMPARE(outcome, (ExchangeOutcome{Kind::Reply, replyHexTo(request)}));
        } else {
            QCOMPARE(outcome, (ExchangeOutcome{Kind::PortError, QStringLiteral("Port error - %1: %2").arg(port, failure)}));
            QCOMPARE(reader.bytesReceived(), 0);
        }
    }

    void filesCheckedAtStart_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("reason");  // empty: usable
        QTest::newRow("a CA file that is not there") << QStringList{"missing.crt", "", ""}
                                                     << "cannot read the CA file (--ca) %1/missing.crt: No such file or directory";
        QTest::newRow("a CA file with no certificate") << QStringList{"client.key", "", ""}
                                                       << "%1/client.key holds no certificate";
        QTest::newRow("a certificate without its key") << QStringList{"", "client.crt", ""}
                                                       << "a client certificate needs both --cert and --key";
        QTest::newRow("a key file with no key") << QStringList{"", "client.crt", "client.crt"}
                                                << "%1/client.crt holds no private key that can be read "
                                                   "(an unencrypted PEM key is wanted)";
        const QString apart = QStringLiteral("the client certificate %1/%2.crt and the key %1/%3.key do not belong "
                                             "together: the key is not the certificate's");
        QTest::newRow("EC: another certificate's key") << QStringList{"", "client.crt", "stranger-client.key"}
                                                       << apart.arg("%1", "client", "stranger-client");
        QTest::newRow("RSA: another certificate's key") << QStringList{"", "rsa-client.crt", "rsa-server.key"}
                                                        << apart.arg("%1", "rsa-client", "rsa-server");
        QTest::newRow("an RSA certificate with an EC key") << QStringList{"", "rsa-client.crt", "client.key"}
                                                           << apart.arg("%1", "rsa-client", "client");
        QTest::newRow("RSA: its own key") << QStringList{"", "rsa-client.crt", "rsa-client.key"} << QString();
        QTest::newRow("EC: its own key") << QStringList{"", "client.crt", "client.key"} << QString();
        QTest::newRow("a CA file that is a FIFO nobody writes") << QStringList{"@fifo", "", ""}
                                                                << "cannot read the CA file (--ca) @fifo: it is a FIFO "
                                                                   "that no program is writing";
        QTest::newRow("a key that is /dev/zero") << QStringList{"", "client.crt", "/dev/zero"}
                                                 << "cannot read the key (--key) /dev/zero: it is a device, not a file";
    }

    void filesCheckedAtStart()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString fifo = dir.filePath(QStringLiteral("fifo"));
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        const auto file = [&](const QString &name) {
            return name == u"@fifo" ? fifo : name.isEmpty() || name.startsWith(u'/') ? name : m_certificates.path(name);
        };
        reason.replace(QStringLiteral("@fifo"), fifo);
        const std::optional<QString> expected = reason.isEmpty()
            ? std::nullopt
            : std::optional<QString>(reason.replace("%1", QFileInfo(m_certificates.path("x")).path()));
        QCOMPARE(useTlsFiles({file(files[0]), file(files[1]), file(files[2])}), expected);
    }

    void keptForTheNextRun_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("keptBefore");  // --ca of the last run
        QTest::addColumn<bool>("error");
        QTest::addColumn<bool>("warning");
        QTest::addColumn<QString>("keptAfter");
        QTest::addColumn<int>("trusted");  // CA certificates in force; -1: the system's

        QTest::newRow("files given and usable are kept")
            << QStringList{"--ca", "trusted-ca.crt"} << "" << false << false << "trusted-ca.crt" << 1;
        QTest::newRow("files given that cannot be used stop the program, the kept ones stay")
            << QStringList{"--ca", "missing.crt"} << "stranger-ca.crt" << true << false << "stranger-ca.crt" << -1;
        QTest::newRow("none given: the kept ones are used")
            << QStringList{} << "stranger-ca.crt" << false << false << "stranger-ca.crt" << 1;
        QTest::newRow("none given and the kept ones gone: said, and the program goes on")
            << QStringList{} << "missing.crt" << false << true << "missing.crt" << -1;
        QTest::newRow("none given and the kept one now /dev/zero: said at once, and the program goes on")
            << QStringList{} << "/dev/zero" << false << true << "/dev/zero" << -1;
        QTest::newRow("none given and the kept one now a FIFO nobody writes: said at once")
            << QStringList{} << "@fifo" << false << true << "@fifo" << -1;
    }

    void keptForTheNextRun()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, keptBefore);
        QFETCH(bool, error);
        QFETCH(bool, warning);
        QFETCH(QString, keptAfter);
        QFETCH(int, trusted);
        QTemporaryDir dir;
        const QString fifo = dir.filePath(QStringLiteral("fifo"));
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        const auto file = [&](const QString &name) {
            return name == u"@fifo" ? fifo : name.isEmpty() || name.startsWith(u'/') ? name : m_certificates.path(name);
        };
        for (QString &argument : arguments) {
            if (argument.endsWith(".crt"))
                argument = file(argument);
        }
        QVERIFY(!useTlsFiles({}));  // the system's, whatever the last row left
        const QList<QSslCertificate> systemCas = QSslConfiguration::defaultConfiguration().caCertificates();
        QSettings settings(dir.filePath("settings.ini"), QSettings::IniFormat);
        if (!keptBefore.isEmpty())
            settings.setValue("tls/ca", file(keptBefore));
        const TlsOptions options;
        QCommandLineParser parser;
        parser.addOptions(options.options());
        QVERIFY(parser.parse(QStringList{"q7265-demo"} + arguments));

        const TlsSetup setup = useTlsOptions(settings, options, parser);
        QCOMPARE(setup.error.has_value(), error);
        QCOMPARE(setup.warning.has_value(), warning);
        QCOMPARE(settings.value("tls/ca").toString(), file(keptAfter));
        const QList<QSslCertificate> inForce = QSslConfiguration::defaultConfiguration().caCertificates();
        if (trusted < 0)
            QCOMPARE(inForce, systemCas);
        else
            QCOMPARE(inForce.size(), trusted);
    }
};

QTEST_GUILESS_MAIN(TlsTest)
#include "tst_tls.moc"
