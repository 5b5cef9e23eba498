// The one line a failed TLS handshake is reported with: the reason to act
// on first, whatever else went wrong beside it.

#include "portname.h"
#include "serverkind.h"
#include "tlshandshakefailure.h"

#include <QTest>

#include <optional>

using Errors = QList<QSslError::SslError>;
// Needed for the refusal column, where an absent refusal has to stay distinct from an empty one.
Q_DECLARE_METATYPE(std::optional<QString>)

class TlsHandshakeFailureTest : public QObject
{
    Q_OBJECT

private slots:
    void line_data()
    {
        QTest::addColumn<Errors>("errors");
        QTest::addColumn<std::optional<QString>>("refusal");
        QTest::addColumn<QString>("socketError");
        QTest::addColumn<QString>("line");

        // Must be the same name that line() parses, as the expected text for a plain server's
        // answer is built from it.
        const PortName name = *parsePortName(QStringLiteral("tls://bench:7443")).name;
        // These errors carry no certificate, so the line has no "issued by" part.
        const QString unknownCa =
            QStringLiteral("TLS: the server's certificate is from an unknown CA; --ca names the CA to trust");
        const QString refused = QStringLiteral("the server wants a client certificate");

        QTest::newRow("an unknown CA") << Errors{QSslError::SelfSignedCertificate} << std::optional<QString>()
                                       << QString() << unknownCa;
        // The host mismatch comes first in the list and still loses: the choice goes by how the
        // errors rank, not by their order.
        QTest::newRow("an unknown CA before the wrong host")
            << Errors{QSslError::HostNameMismatch, QSslError::UnableToGetLocalIssuerCertificate}
            << std::optional<QString>() << QString() << unknownCa;
        QTest::newRow("another certificate error as Qt says it")
            << Errors{QSslError::CertificateRevoked} << std::optional<QString>() << QString()
            << "TLS: " + QSslError(QSslError::CertificateRevoked).errorString();
        // Both reasons are present, and the fault found in the server's certificate wins over what
        // the server said about ours.
        QTest::newRow("a certificate error before the alert")
            << Errors{QSslError::CertificateRevoked} << std::optional<QString>(refused) << QString()
            << "TLS: " + QSslError(QSslError::CertificateRevoked).errorString();
        // The refusal is used word for word, without "TLS: " in front, and the socket's own text
        // is dropped.
        QTest::newRow("the alert when the certificate was good")
            << Errors{} << std::optional<QString>(refused) << QStringLiteral("sslv3 alert handshake failure")
            << refused;
        // OpenSSL reports "wrong version number" when the answer is not TLS, and the line is then
        // built from the port's name.
        QTest::newRow("a plain server's answer")
            << Errors{} << std::optional<QString>() << QStringLiteral("error:0A00010B:SSL routines::wrong version number")
            << ServerKind::plainAnswerToTls(name);
        // The last resort: with no certificate error, no refusal and no known text, the socket's
        // words follow "TLS: ".
        QTest::newRow("anything else in the socket's words")
            << Errors{} << std::optional<QString>() << QStringLiteral("The TLS/SSL connection has been closed")
            << "TLS: The TLS/SSL connection has been closed";
    }

    void line()
    {
        QFETCH(Errors, errors);
        QFETCH(std::optional<QString>, refusal);
        QFETCH(QString, socketError);
        QFETCH(QString, line);

        QList<QSslError> sslErrors;
        // The columns hold bare error codes, which are wrapped here into the QSslError objects the
        // function takes.
        for (QSslError::SslError error : errors)
            sslErrors.append(QSslError(error));
        const PortName name = *parsePortName(QStringLiteral("tls://bench:7443")).name;
        QCOMPARE(tlsHandshakeFailure(name, sslErrors, refusal, socketError), line);
    }
};

// The function is called directly with made-up errors, so neither a connection nor an application
// object is needed.
QTEST_APPLESS_MAIN(TlsHandshakeFailureTest)
#include "tst_tlshandshakefailure.moc"
