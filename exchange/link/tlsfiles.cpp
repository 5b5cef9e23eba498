#include "tlsfiles.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>

namespace {

std::optional<QByteArray> readAll(const QString &what, const QString &path, QString &reason)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        reason = QStringLiteral("cannot read the %1 %2: %3").arg(what, path, file.errorString());
        return std::nullopt;
    }
    return file.readAll();
}

QList<QSslCertificate> certificatesIn(const QByteArray &data)
{
    QList<QSslCertificate> found = QSslCertificate::fromData(data, QSsl::Pem);
    if (found.isEmpty())
        found = QSslCertificate::fromData(data, QSsl::Der);
    return found;
}

QSslKey keyIn(const QByteArray &data)
{
    for (const QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa}) {
        for (const QSsl::EncodingFormat format : {QSsl::Pem, QSsl::Der}) {
            QSslKey key(data, algorithm, format);
            if (!key.isNull())
                return key;
        }
    }
    return {};
}

}

std::optional<QString> useTlsFiles(const TlsFiles &files)
{
    if (!QSslSocket::supportsSsl())
        return QStringLiteral("TLS is not available: %1").arg(QSslSocket::activeBackend());
    if (files.cert.isEmpty() != files.key.isEmpty())
        return QStringLiteral("a client certificate needs both --cert and --key");

    // Each set-up starts from Qt's own, so that files left out mean the
    // system's CAs and no client certificate, whatever was in force before.
    static const QSslConfiguration pristine = QSslConfiguration::defaultConfiguration();
    QSslConfiguration config = pristine;
    QString reason;
    if (!files.ca.isEmpty()) {
        const auto data = readAll(QStringLiteral("CA file (--ca)"), files.ca, reason);
        if (!data)
            return reason;
        const QList<QSslCertificate> cas = certificatesIn(*data);
        if (cas.isEmpty())
            return QStringLiteral("%1 holds no certificate").arg(files.ca);
        // Only these: a CA named for the relays is all a port should trust.
        config.setCaCertificates(cas);
    }
    if (!files.cert.isEmpty()) {
        const auto certData = readAll(QStringLiteral("client certificate (--cert)"), files.cert, reason);
        if (!certData)
            return reason;
        const QList<QSslCertificate> chain = certificatesIn(*certData);
        if (chain.isEmpty())
            return QStringLiteral("%1 holds no certificate").arg(files.cert);
        const auto keyData = readAll(QStringLiteral("key (--key)"), files.key, reason);
        if (!keyData)
            return reason;
        const QSslKey key = keyIn(*keyData);
        if (key.isNull())
            return QStringLiteral("%1 holds no private key that can be read (an unencrypted PEM key is wanted)")
                .arg(files.key);
        config.setLocalCertificateChain(chain);
        config.setPrivateKey(key);
    }
    QSslConfiguration::setDefaultConfiguration(config);
    return std::nullopt;
}

bool hasClientCertificate()
{
    return !QSslConfiguration::defaultConfiguration().localCertificate().isNull();
}

QString clientCertificateIssuer()
{
    return QSslConfiguration::defaultConfiguration().localCertificate().issuerInfo(QSslCertificate::CommonName).join(u',');
}
