#pragma once

// A TLS server that turns this client down says why in an alert; these are
// the lines for what the user can act on, the same whether the server sent
// an alert or only hung up (as ser2net does once it has judged the client's
// certificate). OpenSSL's own wording names the alert, not the cause: "unknown
// ca" reads as if the server's certificate were unknown when the server
// refused ours.

#include <QSsl>
#include <QString>

#include <optional>

namespace TlsRefusal {

QString clientCertificateWanted();
// `issuer`: the common name of the client certificate's issuer, if known.
QString clientCertificateRefused(const QString &issuer);
QString nothingInCommon();

struct Context {
    bool clientCertificateGiven = false;
    QString clientIssuer;
    // The server had answered the client's offer (chosen a cipher) when
    // the alert came: it got as far as judging the client.
    bool serverAnswered = false;
};

// The line for a fatal alert from the server; nothing for one that says
// nothing of trust or of what the two ends have in common.
std::optional<QString> fromAlert(QSsl::AlertType alert, const Context &context);

}
