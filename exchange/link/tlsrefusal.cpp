/*
 * Holds the fixed lines for a server that turns the client down, and picks one from the alert it
 * sent. The same alert can mean different things, so the choice also rests on whether a client
 * certificate was given and whether the server had answered. An alert that fits none of the lines
 * gives nothing.
 */
#include "tlsrefusal.h"

namespace TlsRefusal {

QString clientCertificateWanted()
{
    return QStringLiteral("TLS: the server closed the connection: it may want a client certificate (--cert, --key)");
}

QString clientCertificateRefused(const QString &issuer)
{
    return issuer.isEmpty() ? QStringLiteral("TLS: the server refused the client certificate")
                            : QStringLiteral("TLS: the server refused the client certificate (issued by %1)").arg(issuer);
}

QString nothingInCommon()
{
    return QStringLiteral("TLS: the server and this program have no TLS version or cipher in common");
}

std::optional<QString> fromAlert(QSsl::AlertType alert, const Context &context)
{
    using Alert = QSsl::AlertType;
    switch (alert) {
    case Alert::CertificateRequired:
        return context.clientCertificateGiven ? clientCertificateRefused(context.clientIssuer)
                                              : clientCertificateWanted();
    // Before TLS 1.3 a server that wants a certificate and gets none says
    // only "handshake failure", as it does when nothing in the client's
    // offer suits it; only the latter comes before its answer.
    case Alert::HandshakeFailure:
        // For example, with no client certificate given, this alert yields nothingInCommon()
        // before the server's answer and clientCertificateWanted() after it.
        if (!context.serverAnswered)
            return nothingInCommon();
        return context.clientCertificateGiven ? clientCertificateRefused(context.clientIssuer)
                                              : clientCertificateWanted();
    case Alert::ProtocolVersion:
    case Alert::InsufficientSecurity:
    case Alert::InappropriateFallback:
        return nothingInCommon();
    // These alerts pass judgement on a certificate, so they count as a refusal only if the client
    // gave one; UnknownCa without one yields nothing.
    case Alert::BadCertificate:
    case Alert::UnsupportedCertificate:
    case Alert::CertificateRevoked:
    case Alert::CertificateExpired:
    case Alert::CertificateUnknown:
    case Alert::UnknownCa:
    case Alert::AccessDenied:
        if (context.clientCertificateGiven)
            return clientCertificateRefused(context.clientIssuer);
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

}
