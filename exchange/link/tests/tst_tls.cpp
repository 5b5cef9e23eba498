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

#include <QFileInfo>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>

#include <sys/stat.h>

using Kind = ExchangeOutcome::Kind;

namespace {

// Together 1.5 seconds, well inside the 10 seconds the tests allow for an outcome.
constexpr ExchangeWaits quickWaits{std::chrono::milliseconds(1000), std::chrono::milliseconds(500)};

// The expected reply comes from the same SimulatedReader code that answers behind the relay, so a
// mismatch points at the transport and not at the reader's logic.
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

// All tests share one set of certificates, referred to by file name. Each test starts its own
// reader and relay where it needs them, so no connection outlives its row.
class TlsTest : public QObject
{
    Q_OBJECT

    TestCertificates m_certificates;

private slots:
    void initTestCase()
    {
        // QtTest runs initTestCase first, and if it fails the other tests do not run, so they may
        // count on the files being there.
        QVERIFY2(m_certificates.make(), qPrintable(m_certificates.errorString()));
    }

    void exchange_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QString>("host");
        // A base name: exchange() adds .crt and .key to it for the relay's side.
        QTest::addColumn<QString>("serverCert");
        QTest::addColumn<bool>("clientAuth");
        // Always three entries in this order. An empty one means the option was not given.
        QTest::addColumn<QStringList>("files");  // ca, cert, key
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("failure");    // empty: the reader's reply

        const QStringList trust{"trusted-ca.crt", "", ""};
        const QStringList withClient{"trusted-ca.crt", "client.crt", "client.key"};
        // The success cases run over both kinds of port, as the telnet layer has escaping of its
        // own to get right inside TLS.
        for (const char *scheme : {"tls", "rfc2217+tls"}) {
            QTest::addRow("%s: every byte value both ways, server checked by address", scheme)
                << scheme << "127.0.0.1" << "server" << false << trust << TestFrames::everyByteRequest() << QString();
            QTest::addRow("%s: server checked by name", scheme)
                << scheme << "localhost" << "server" << false << trust << QStringLiteral("0800030140") << QString();
            QTest::addRow("%s: client certificate required and given", scheme)
                << scheme << "127.0.0.1" << "server" << true << withClient << QStringLiteral("0800030140") << QString();
        }
        // %1 is the issuer read from the server's certificate, which tells the user which CA is
        // missing.
        const QString unknownCa = QStringLiteral(
            "TLS: the server's certificate is from an unknown CA (issued by %1); --ca names the CA to trust");
        QTest::newRow("only the system's CAs trusted")
            << "tls" << "127.0.0.1" << "server" << false << QStringList{"", "", ""} << "0800030140"
            << unknownCa.arg("trusted-ca");
        // A CA file is given and loads well, but the server's certificate comes from stranger-ca.
        // Naming some CA must not be enough.
        QTest::newRow("the server's CA is not the one named")
            << "tls" << "127.0.0.1" << "stranger-server" << false << trust << "0800030140"
            << unknownCa.arg("stranger-ca");
        // The issuer is trusted here, so the name is the only thing wrong, and the line gives both
        // the host asked for and the one the certificate is made out to.
        QTest::newRow("the certificate is for another host")
            << "rfc2217+tls" << "127.0.0.1" << "other-host" << false << trust << "0800030140"
            << "TLS: the server's certificate is not for 127.0.0.1 (it is for rack-pi)";
        QTest::newRow("the certificate has expired")
            << "tls" << "127.0.0.1" << "expired" << false << trust << "0800030140"
            << "TLS: the server's certificate expired on 2020-01-02T00:00:00Z";
        // The line says "may" because all it has to go on is a closed connection. In the next row
        // the refusal is certain, and the line names the issuer of the certificate that was turned
        // down.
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

        // An empty name must stay empty. Put through path() it would look like a file that was
        // asked for.
        const auto file = [this](const QString &name) { return name.isEmpty() ? name : m_certificates.path(name); };
        const TlsLoad tls = loadTlsFiles({file(files[0]), file(files[1]), file(files[2])});
        QVERIFY2(!tls.error, qPrintable(tls.error.value_or(QString())));

        // The reader has to listen before the relay is set up, because the relay is given its
        // terminal path as the device to serve.
        SimulatedReader reader;
        QVERIFY2(reader.listen(), qPrintable(reader.errorString()));
        const QString ssl = QStringLiteral("ssl(key=%1,cert=%2%3)")
                                .arg(file(serverCert + ".key"), file(serverCert + ".crt"),
                                     clientAuth ? QStringLiteral(",clientauth") : QString());
        // The layers are written from the outermost in: telnet over TLS over TCP for rfc2217+tls,
        // TLS over TCP alone for tls. Port 0 lets the system choose a free port.
        Ser2NetRelay relay({reader.terminalPath(),
                            scheme == "tls" ? ssl + ",tcp" : "telnet(rfc2217)," + ssl + ",tcp", "127.0.0.1", 0,
                            clientAuth ? m_certificates.authDirectory() : QString(), {}});
        QVERIFY2(relay.start(), qPrintable(relay.errorString()));

        // The chosen port is known only after start(). The host in this address is the one the
        // server's certificate is checked against.
        const QString port = QStringLiteral("%1://%2:%3").arg(scheme, host).arg(relay.port());
        ReaderExchange exchange(port, quickWaits);
        // The TLS set must be in place before start(), which opens the connection. The spy is
        // attached before it as well, so that no early signal is missed.
        exchange.setTls(tls.configuration);
        QSignalSpy finished(&exchange, &ReaderExchange::finished);
        exchange.start(request);
        QVERIFY(finished.wait(10000));
        const ExchangeOutcome outcome = finished.first().first().value<ExchangeRecord>().outcome;
        if (failure.isEmpty()) {
            QCOMPARE(outcome, (ExchangeOutcome{Kind::Reply, replyHexTo(request)}));
        } else {
            // Both values go in with one arg() call, so a percent sign in the failure text would
            // not be taken for a placeholder.
            QCOMPARE(outcome, (ExchangeOutcome{Kind::PortError, QStringLiteral("Port error - %1: %2").arg(port, failure)}));
            // The request must not leave before the trust is settled: after any of these failures
            // the reader has seen no byte at all.
            QCOMPARE(reader.bytesReceived(), 0);
        }
    }

    // The set is the exchange's, handed to each link it makes: two
    // exchanges in one process trust what each was given, and a new set
    // makes a TLS link in use connect again with it.
    void setsHandedToEachLink()
    {
        SimulatedReader reader;
        QVERIFY2(reader.listen(), qPrintable(reader.errorString()));
        const QString ssl = QStringLiteral("ssl(key=%1,cert=%2),tcp")
                                .arg(m_certificates.path("server.key"), m_certificates.path("server.crt"));
        Ser2NetRelay relay({reader.terminalPath(), ssl, "127.0.0.1", 0, QString(), {}});
        QVERIFY2(relay.start(), qPrintable(relay.errorString()));
        const QString port = QStringLiteral("tls://127.0.0.1:%1").arg(relay.port());
        const TlsLoad trusted = loadTlsFiles({m_certificates.path("trusted-ca.crt"), {}, {}});
        QVERIFY(!trusted.error);

        using LinkState = ReaderExchange::LinkState;
        // Both exchanges use the same address and waits, so the set handed over by setTls() is all
        // that differs between them.
        ReaderExchange trusting(port, quickWaits);
        trusting.setTls(trusted.configuration);
        ReaderExchange systemOnly(port, quickWaits);
        trusting.openLink();
        systemOnly.openLink();
        QTRY_COMPARE_WITH_TIMEOUT(trusting.linkState(), LinkState::Open, 10000);
        // The second exchange was given no set, so it falls back on the system's CAs and must
        // fail, although another exchange in this process trusts the same server.
        QTRY_COMPARE_WITH_TIMEOUT(systemOnly.linkState(), LinkState::Failed, 10000);
        // Closed first, so that the second exchange has the relay to itself when it connects
        // again.
        trusting.closeLink();

        // There is no second openLink() here: handing over the new set must by itself bring the
        // failed link to Open.
        systemOnly.setTls(trusted.configuration);
        QTRY_COMPARE_WITH_TIMEOUT(systemOnly.linkState(), LinkState::Open, 10000);
    }

    void filesCheckedAtStart_data()
    {
        QTest::addColumn<QStringList>("files");
        // The text may hold %1 for the certificates' directory and @fifo for the pipe, both known
        // only at run time and filled in by the test.
        QTest::addColumn<QString>("reason");  // empty: usable
        QTest::newRow("a CA file that is not there") << QStringList{"missing.crt", "", ""}
                                                     << "cannot read the CA file (--ca) %1/missing.crt: No such file or directory";
        // The file exists and can be read, but holds a key. Being readable is not enough, the
        // content has to be a certificate.
        QTest::newRow("a CA file with no certificate") << QStringList{"client.key", "", ""}
                                                       << "%1/client.key holds no certificate";
        QTest::newRow("a certificate without its key") << QStringList{"", "client.crt", ""}
                                                       << "a client certificate needs both --cert and --key";
        QTest::newRow("a key file with no key") << QStringList{"", "client.crt", "client.crt"}
                                                << "%1/client.crt holds no private key that can be read "
                                                   "(an unencrypted PEM key is wanted)";
        // The rows pass "%1" itself as the first argument, so the directory's placeholder survives
        // this arg() call: the result reads %1/client.crt and %1/stranger-client.key.
        const QString apart = QStringLiteral("the client certificate %1/%2.crt and the key %1/%3.key do not belong "
                                             "together: the key is not the certificate's");
        QTest::newRow("EC: another certificate's key") << QStringList{"", "client.crt", "stranger-client.key"}
                                                       << apart.arg("%1", "client", "stranger-client");
        QTest::newRow("RSA: another certificate's key") << QStringList{"", "rsa-client.crt", "rsa-server.key"}
                                                        << apart.arg("%1", "rsa-client", "rsa-server");
        // Keys of different kinds have to give the same line as two unlike keys of one kind, not
        // an error from the comparison.
        QTest::newRow("an RSA certificate with an EC key") << QStringList{"", "rsa-client.crt", "client.key"}
                                                           << apart.arg("%1", "rsa-client", "client");
        QTest::newRow("RSA: its own key") << QStringList{"", "rsa-client.crt", "rsa-client.key"} << QString();
        QTest::newRow("EC: its own key") << QStringList{"", "client.crt", "client.key"} << QString();
        // Opening a FIFO for reading normally blocks until a writer appears, so a check that
        // simply opened the file would hang the program at its start.
        QTest::newRow("a CA file that is a FIFO nobody writes") << QStringList{"@fifo", "", ""}
                                                                << "cannot read the CA file (--ca) @fifo: it is a FIFO "
                                                                   "that no program is writing";
        // Reading /dev/zero never reaches an end, so the file's type has to be looked at before
        // its content is read.
        QTest::newRow("a key that is /dev/zero") << QStringList{"", "client.crt", "/dev/zero"}
                                                 << "cannot read the key (--key) /dev/zero: it is a device, not a file";
    }

    void filesCheckedAtStart()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString fifo = dir.filePath(QStringLiteral("fifo"));
        // Made for every row, though one uses it. Nobody opens it for writing, which is what that
        // row needs.
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        const auto file = [&](const QString &name) {
            // @fifo becomes the pipe's path, empty names and absolute paths stay as they are, and
            // anything else is looked up among the certificates.
            return name == u"@fifo" ? fifo : name.isEmpty() || name.startsWith(u'/') ? name : m_certificates.path(name);
        };
        reason.replace(QStringLiteral("@fifo"), fifo);
        // An empty reason means the files must load, so the expected error is absent, not an empty
        // text. The directory is taken from the path of a name that need not exist.
        const std::optional<QString> expected = reason.isEmpty()
            ? std::nullopt
            : std::optional<QString>(reason.replace("%1", QFileInfo(m_certificates.path("x")).path()));
        QCOMPARE(loadTlsFiles({file(files[0]), file(files[1]), file(files[2])}).error, expected);
    }
};

// The sockets and the waits need an event loop, so there is an application object, but one without
// a GUI.
QTEST_GUILESS_MAIN(TlsTest)
#include "tst_tls.moc"
