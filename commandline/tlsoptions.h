#pragma once

// --ca, --cert and --key as both programs take them, and the window's
// memory of them: a set given on the command line is kept for the next run,
// and a run without any of them uses the set kept last.

#include "tlsfiles.h"

#include <QCommandLineOption>
#include <QList>
#include <QString>

#include <optional>

class QCommandLineParser;
class QSettings;

class TlsOptions
{
public:
    TlsOptions();

    QList<QCommandLineOption> options() const { return {m_ca, m_cert, m_key}; }
    bool anyGiven(const QCommandLineParser &parser) const;
    TlsFiles filesFrom(const QCommandLineParser &parser) const;

private:
    QCommandLineOption m_ca;
    QCommandLineOption m_cert;
    QCommandLineOption m_key;
};

struct TlsSetup {
    TlsConfiguration configuration;  // what TLS ports connect with
    std::optional<QString> error;    // the files given cannot be used: the program stops
    std::optional<QString> warning;  // the files kept from the last run cannot: it goes on without

    bool operator==(const TlsSetup &) const = default;
};

// The files given, kept in `settings` for the next run once they are found
// usable; else the ones kept there. Kept files that no longer serve are
// left out rather than keeping the window from opening.
TlsSetup loadTlsOptions(QSettings &settings, const TlsOptions &options, const QCommandLineParser &parser);

// The set kept for the next run, and keeping one, as the window's own TLS
// settings change it.
TlsFiles keptTlsFiles(const QSettings &settings);
void keepTlsFiles(QSettings &settings, const TlsFiles &files);
