#include "tlsfiles.h"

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

// One DER element: its tag and content, or nothing when the bytes at
// `at` are not one.
struct DerElement {
    quint8 tag = 0;
    QByteArray content;
    qsizetype end = 0;
};

std::optional<DerElement> derAt(const QByteArray &der, qsizetype at)
{
    if (at + 2 > der.size())
        return std::nullopt;
    DerElement element;
    element.tag = quint8(der[at]);
    qsizetype length = quint8(der[at + 1]);
    qsizetype start = at + 2;
    if (length & 0x80) {
        const int bytes = int(length & 0x7F);
        if (bytes < 1 || bytes > 4 || start + bytes > der.size())
            return std::nullopt;
        length = 0;
        for (int i = 0; i < bytes; ++i)
            length = (length << 8) | quint8(der[start + i]);
        start += bytes;
    }
    if (start + length > der.size())
        return std::nullopt;
    element.content = der.mid(start, length);
    element.end = start + length;
    return element;
}

// The public half that a private key's own encoding carries: an RSA key's
// modulus, an EC key's point. Nothing for a form not known here.
std::optional<QByteArray> publicPartOf(const QSslKey &key)
{
    const auto outer = derAt(key.toDer(), 0);
    if (!outer || outer->tag != 0x30)
        return std::nullopt;
    std::vector<DerElement> fields;
    for (qsizetype at = 0; at < outer->content.size();) {
        const auto field = derAt(outer->content, at);
        if (!field)
            return std::nullopt;
        fields.push_back(*field);
        at = field->end;
    }
    constexpr quint8 integer = 0x02, publicKeyField = 0xA1, bitString = 0x03;
    if (key.algorithm() == QSsl::Rsa && fields.size() > 2 && fields[1].tag == integer)
        return fields[1].content;
    if (key.algorithm() == QSsl::Ec) {
        for (const DerElement &field : fields) {
            if (field.tag != publicKeyField)
                continue;
            if (const auto point = derAt(field.content, 0); point && point->tag == bitString)
                return point->content;
        }
    }
    return std::nullopt;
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
        // Else every server that asks for the certificate would turn the
        // connection down, each time, in words that do not say why.
        if (const auto part = publicPartOf(key); part && !chain.first().publicKey().toDer().contains(*part))
            return QStringLiteral("%1 is not the key of the certificate in %2").arg(files.key, files.cert);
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
