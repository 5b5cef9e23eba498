/*
 * Builds a throwaway certificate set by running the openssl program in a temporary directory that
 * lasts as long as the object. make() creates two CAs, has them sign the server and client
 * certificates, adds an expired one, and lays out the folder of allowed clients. Each step reads
 * files that earlier ones left in that directory, so the order matters, and the first failure ends
 * the run with false.
 */
#include "testcertificates.h"

#include <QDir>
#include <QFile>
#include <QProcess>

TestCertificates::TestCertificates() = default;

// Runs one openssl command to its end. The temporary directory is its working directory, so the
// bare file names in the arguments land where path() finds them.
bool TestCertificates::openssl(const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(m_dir.path());
    // openssl reports errors on standard error; merged, they reach the readAll() that fills
    // m_error.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    // waitForFinished() is also false when the program could not start. After a 20 second timeout,
    // the destructor of `process` kills what still runs.
    if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        m_error = QStringLiteral("openssl %1: %2 %3")
                      .arg(arguments.join(u' '), process.errorString(), QString::fromLocal8Bit(process.readAll()));
        return false;
    }
    return true;
}

// Meant for one call per object: QFile::copy() near the end does not overwrite, so a second call
// returns false there.
bool TestCertificates::make()
{
    if (!m_dir.isValid()) {
        m_error = m_dir.errorString();
        return false;
    }
    const auto ca = [this](const QString &name) {
        return openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                        "-keyout", name + ".key", "-out", name + ".crt", "-days", "2", "-subj", "/CN=" + name});
    };
    // A key and a certificate signed by `issuer`, with these alternative
    // names; an EC key unless `rsa`.
    const auto leaf = [this](const QString &name, const QString &issuer, const QString &cn, const QString &san,
                             bool rsa = false) {
        QFile ext(path(name + ".ext"));
        if (!ext.open(QIODevice::WriteOnly))
            return false;
        // "DNS:rack-pi" becomes "subjectAltName=DNS:rack-pi"; the client certificates pass no
        // names and get the CA:FALSE line instead.
        ext.write(san.isEmpty() ? "basicConstraints=CA:FALSE\n" : ("subjectAltName=" + san.toUtf8() + "\n"));
        ext.close();
        const QStringList key = rsa ? QStringList{"-newkey", "rsa:2048"}
                                    : QStringList{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1"};
        // The request carries the key and common name; the extensions come in only at signing,
        // from the .ext file.
        return openssl(QStringList{"req"} + key
                       + QStringList{"-nodes", "-keyout", name + ".key", "-out", name + ".csr", "-subj", "/CN=" + cn})
            && openssl({"x509", "-req", "-in", name + ".csr", "-CA", issuer + ".crt", "-CAkey", issuer + ".key",
                        "-CAcreateserial", "-out", name + ".crt", "-days", "2", "-extfile", name + ".ext"});
    };
    // The CAs come first because leaf() signs with their .crt and .key files.
    if (!(ca("trusted-ca") && ca("stranger-ca")
          && leaf("server", "trusted-ca", "reader-relay", "DNS:localhost,IP:127.0.0.1,IP:10.72.65.2")
          && leaf("other-host", "trusted-ca", "rack-pi", "DNS:rack-pi")
          && leaf("stranger-server", "stranger-ca", "reader-relay", "DNS:localhost,IP:127.0.0.1")
          && leaf("client", "trusted-ca", clientUser(), {})
          && leaf("stranger-client", "stranger-ca", clientUser(), {})
          && leaf("rsa-server", "trusted-ca", "reader-relay", "DNS:localhost,IP:127.0.0.1", true)
          && leaf("rsa-client", "trusted-ca", clientUser(), {}, true)))
        return false;
    // One that expired long ago: x509 cannot date a certificate back, ca can.
    QFile config(path("ca.cnf"));
    // Opening it for writing is enough: ca needs its database to exist, and an empty one is valid.
    QFile index(path("index.txt"));
    QFile serial(path("ca.serial"));
    if (!config.open(QIODevice::WriteOnly) || !index.open(QIODevice::WriteOnly) || !serial.open(QIODevice::WriteOnly))
        return false;
    config.write("[ca]\ndefault_ca = test\n[test]\ndatabase = index.txt\nnew_certs_dir = .\nserial = ca.serial\n"
                 "default_md = sha256\npolicy = anything\n[anything]\ncommonName = supplied\n");
    serial.write("01\n");
    // Closing flushes the files before openssl, a separate process, reads them.
    config.close();
    index.close();
    serial.close();
    // Same CA, common name and server.ext as "server", so the validity, one day in January 2020,
    // is what sets it apart.
    if (!(openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                   "expired.key", "-out", "expired.csr", "-subj", "/CN=reader-relay"})
          && openssl({"ca", "-batch", "-config", "ca.cnf", "-cert", "trusted-ca.crt", "-keyfile", "trusted-ca.key",
                      "-in", "expired.csr", "-out", "expired.crt", "-startdate", "20200101000000Z", "-enddate",
                      "20200102000000Z", "-extfile", "server.ext", "-notext"})))
        return false;
    // ser2net lets in a client whose chain ends in a certificate of this
    // folder, the user's name being the certificate's common name.
    const QString allowed = authDirectory() + u'/' + clientUser() + QStringLiteral("/allowed_certs");
    if (!QDir().mkpath(allowed) || !QFile::copy(path("trusted-ca.crt"), allowed + QStringLiteral("/trusted-ca.crt")))
        return false;
    // OpenSSL looks up a CA in a directory by a file name made from its subject's hash; rehash
    // creates those links.
    return openssl({"rehash", allowed});
}
