#pragma once

#include <QList>
#include <QSslError>
#include <QString>

#include <optional>

struct PortName;

// Why a TLS handshake with the server failed, as one line that says what
// to do: the certificate's trouble first, then the server's alert (already
// worded as `refusal`), then what the socket said (`socketError`).
QString tlsHandshakeFailure(const PortName &name, const QList<QSslError> &errors,
                            const std::optional<QString> &refusal, const QString &socketError);
