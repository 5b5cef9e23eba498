#pragma once

// --ca, --cert and --key as both programs take them, and the window's
// memory of them: a set given on the command line is kept for the next run,
// and a run without any of them uses the set kept last.

#include "tlsfiles.h"

#include <QCommandLineOption>
#include <QList>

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

// The files given if any option was, then kept in `settings`; else the ones
// kept there.
TlsFiles rememberedTlsFiles(QSettings &settings, const TlsOptions &options, const QCommandLineParser &parser);
