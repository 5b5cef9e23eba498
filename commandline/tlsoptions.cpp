/*
 * Chooses the TLS files to connect with, from the command line or from the settings.
 * loadTlsOptions takes the given set if there is one, and otherwise reads the kept set back
 * through keptTlsFiles. Both go through loadTlsFiles, but a failure is an error for the given set
 * and a warning for the kept one.
 */
#include "tlsoptions.h"

#include <QCommandLineParser>
#include <QSettings>

namespace {

const QString caKey = QStringLiteral("tls/ca");
const QString certKey = QStringLiteral("tls/cert");
const QString keyKey = QStringLiteral("tls/key");

}

TlsOptions::TlsOptions()
    : m_ca(QStringLiteral("ca"),
           QStringLiteral("For tls:// and rfc2217+tls:// ports: trust the CA certificates in FILE (PEM) "
                          "instead of the system's."),
           QStringLiteral("FILE")),
      m_cert(QStringLiteral("cert"), QStringLiteral("Client certificate (PEM) for servers that ask for one."),
             QStringLiteral("FILE")),
      m_key(QStringLiteral("key"), QStringLiteral("The client certificate's private key (PEM, unencrypted)."),
            QStringLiteral("FILE"))
{
}

// One option is enough to make a given set, and the kept files are then not consulted.
bool TlsOptions::anyGiven(const QCommandLineParser &parser) const
{
    return parser.isSet(m_ca) || parser.isSet(m_cert) || parser.isSet(m_key);
}

TlsFiles TlsOptions::filesFrom(const QCommandLineParser &parser) const
{
    // An option not given yields an empty string.
    return {parser.value(m_ca), parser.value(m_cert), parser.value(m_key)};
}

TlsSetup loadTlsOptions(QSettings &settings, const TlsOptions &options, const QCommandLineParser &parser)
{
    if (options.anyGiven(parser)) {
        const TlsFiles given = options.filesFrom(parser);
        const TlsLoad load = loadTlsFiles(given);
        // Stored after loading has succeeded, so a mistyped path does not replace a set that
        // works.
        if (!load.error)
            keepTlsFiles(settings, given);
        return {load.configuration, load.error, {}};
    }
    const TlsFiles kept = keptTlsFiles(settings);
    if (kept.isEmpty())
        return {};
    const TlsLoad load = loadTlsFiles(kept);
    // The kept paths stay in the settings, so the next run tries them again.
    if (load.error)
        return {{}, {}, QStringLiteral("the TLS files of the last run are not used: %1").arg(*load.error)};
    return {load.configuration, {}, {}};
}

TlsFiles keptTlsFiles(const QSettings &settings)
{
    return {settings.value(caKey).toString(), settings.value(certKey).toString(), settings.value(keyKey).toString()};
}

// Writes empty paths too: --ca alone clears the certificate and key kept before, so two sets never
// mix.
void keepTlsFiles(QSettings &settings, const TlsFiles &files)
{
    settings.setValue(caKey, files.ca);
    settings.setValue(certKey, files.cert);
    settings.setValue(keyKey, files.key);
}
