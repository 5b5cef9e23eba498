/*
 * Boils a failed handshake down to a single line by asking questions in a fixed order and
 * returning at the first that applies. The certificate errors are searched by kind, so their order
 * in the list matters only for kinds without a wording of their own. With no such error, a refusal
 * already worded is passed on unchanged, and the socket's text is judged last.
 */
#include "tlshandshakefailure.h"

#include "portname.h"
#include "serverkind.h"

#include <QSslCertificate>

#include <algorithm>

namespace {

// Verification reports a missing or untrusted issuer under several codes, self-signed certificates
// among them; they are one case here because naming the CA with --ca answers them all.
bool isUnknownIssuer(QSslError::SslError error)
{
    switch (error) {
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
    case QSslError::SelfSignedCertificate:
    case QSslError::SelfSignedCertificateInChain:
    case QSslError::CertificateUntrusted:
        return true;
    default:
        return false;
    }
}

// The names a certificate is good for: its alternative names, else its
// common name.
QString namesOf(const QSslCertificate &certificate)
{
    QStringList names = certificate.subjectAlternativeNames().values();
    if (names.isEmpty())
        names = certificate.subjectInfo(QSslCertificate::CommonName);
    return names.join(QStringLiteral(", "));
}

}

QString tlsHandshakeFailure(const PortName &name, const QList<QSslError> &errors,
                            const std::optional<QString> &refusal, const QString &socketError)
{
    // One reason, the one to act on first: a certificate from an unknown CA
    // may name the wrong host too, and would still fail with the host right.
    const auto has = [&errors](auto test) {
        // Gives the error itself, not just a yes, so that the message can quote the certificate
        // that error carries; errors.end() means no match.
        return std::find_if(errors.begin(), errors.end(), [&](const QSslError &e) { return test(e.error()); });
    };
    if (auto e = has(isUnknownIssuer); e != errors.end()) {
        const QSslCertificate certificate = e->certificate();
        // An error can come without a certificate; the issuer part then drops out of the line
        // instead of showing empty brackets.
        const QString issuer = certificate.isNull()
            ? QString()
            : QStringLiteral(" (issued by %1)").arg(certificate.issuerInfo(QSslCertificate::CommonName).join(u','));
        return QStringLiteral("TLS: the server's certificate is from an unknown CA%1; --ca names the CA to trust")
            .arg(issuer);
    }
    if (auto e = has([](QSslError::SslError x) { return x == QSslError::CertificateExpired; }); e != errors.end())
        return QStringLiteral("TLS: the server's certificate expired on %1")
            .arg(e->certificate().expiryDate().toUTC().toString(Qt::ISODate));
    if (auto e = has([](QSslError::SslError x) { return x == QSslError::CertificateNotYetValid; }); e != errors.end())
        return QStringLiteral("TLS: the server's certificate is not valid before %1")
            .arg(e->certificate().effectiveDate().toUTC().toString(Qt::ISODate));
    if (auto e = has([](QSslError::SslError x) { return x == QSslError::HostNameMismatch; }); e != errors.end())
        return QStringLiteral("TLS: the server's certificate is not for %1 (it is for %2)")
            .arg(name.host, namesOf(e->certificate()));
    // The remaining kinds are told in Qt's words, the first one only.
    if (!errors.isEmpty())
        return QStringLiteral("TLS: %1").arg(errors.first().errorString());
    if (refusal)
        return *refusal;
    if (ServerKind::isPlainAnswer(socketError))
        return ServerKind::plainAnswerToTls(name);
    return QStringLiteral("TLS: %1").arg(socketError);
}
