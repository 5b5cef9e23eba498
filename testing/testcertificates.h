#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Certificates made with openssl for one test run: two CAs, server
// certificates for the loopback address (one of them expired, one with an
// RSA key) and for another host name, and client certificates from either
// CA (one with an RSA key).
class TestCertificates
{
public:
    TestCertificates();
    bool make();
    QString errorString() const { return m_error; }

    QString path(const QString &name) const { return m_dir.filePath(name); }
    // A folder in ser2net's layout (USER/allowed_certs) that lets in the
    // client certificates of the trusted CA, made out to `user`.
    QString authDirectory() const { return path(QStringLiteral("auth")); }
    static QString clientUser() { return QStringLiteral("bench"); }

private:
    bool openssl(const QStringList &arguments);

    QTemporaryDir m_dir;
    QString m_error;
};
