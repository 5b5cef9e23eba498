#include "tlssetup.h"

#include "inputfile.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>

namespace {

// Certificates and keys are a few KiB; a name that gives far more (or
// never stops, as /dev/zero) is no such file.
constexpr qint64 longestTlsFile = 1024 * 1024;

std::optional<QByteArray> readAll(const QString &what, const QString &path, QString &reason)
{
    QString error;
    std::optional<QByteArray> bytes = readInputFile(path, longestTlsFile, error);
    if (!bytes)
        reason = QStringLiteral("cannot read the %1 %2: %3").arg(what, path, error);
    return bytes;
}

QList<QSslCertificate> certificatesIn(const QByteArray &data)
{
    QList<QSslCertificate> found = QSslCertificate::fromData(data, QSsl::Pem);
    if (found.isEmpty())
        found = QSslCertificate::fromData(data, QSsl::Der);
    return found;
}

// One DER element at `pos`: its tag and content; pos moves past it.
struct Element {
    quint8 tag = 0;
    QByteArrayView content;
};

std::optional<Element> readElement(QByteArrayView der, qsizetype &pos)
{
    if (pos + 2 > der.size())
        return std::nullopt;
    const quint8 tag = quint8(der[pos]);
    qsizetype length = quint8(der[pos + 1]);
    pos += 2;
    if (length & 0x80) {
        const int octets = length & 0x7F;
        if (octets == 0 || octets > 3 || pos + octets > der.size())
            return std::nullopt;
        length = 0;
        for (int i = 0; i < octets; ++i)
            length = (length << 8) | quint8(der[pos++]);
    }
    if (pos + length > der.size())
        return std::nullopt;
    const Element element{tag, der.sliced(pos, length)};
    pos += length;
    return element;
}

// The public half as a private key's own encoding holds it too: an RSA
// key's modulus and exponent, an EC key's point. Nothing when the public
// key cannot be read so.
std::optional<QByteArrayView> publicMaterial(QByteArrayView subjectPublicKeyInfo, QSsl::KeyAlgorithm algorithm)
{
    constexpr quint8 sequence = 0x30;
    constexpr quint8 bitString = 0x03;
    qsizetype pos = 0;
    const auto info = readElement(subjectPublicKeyInfo, pos);
    if (!info || info->tag != sequence)
        return std::nullopt;
    pos = 0;
    const auto algorithmId = readElement(info->content, pos);
    const auto bits = readElement(info->content, pos);
    if (!algorithmId || !bits || bits->tag != bitString || bits->content.size() < 2)
        return std::nullopt;
    const QByteArrayView key = bits->content.sliced(1);  // past the count of unused bits
    if (algorithm != QSsl::Rsa)
        return key;
    pos = 0;
    const auto rsa = readElement(key, pos);
    if (!rsa || rsa->tag != sequence)
        return std::nullopt;
    return rsa->content;
}

// Whether the key is the private half of the certificate's; when that
// cannot be told, it is taken to be.
bool belongTogether(const QSslCertificate &certificate, const QSslKey &key)
{
    const QSslKey publicKey = certificate.publicKey();
    if (publicKey.isNull() || publicKey.algorithm() != key.algorithm())
        return publicKey.isNull();
    const QByteArray publicDer = publicKey.toDer();
    const std::optional<QByteArrayView> material = publicMaterial(publicDer, key.algorithm());
    if (!material || material->isEmpty())
        return true;
    return key.toDer().contains(*material);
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

std::optional<QString> setUpTlsFiles(const TlsFiles &files)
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
        if (!belongTogether(chain.first(), key))
            return QStringLiteral("the client certificate %1 and the key %2 do not belong together: the key is "
                                  "not the certificate's")
                .arg(files.cert, files.key);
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
