#include "descriptorlimit.h"
#include "heldlines.h"
#include "portlist.h"
#include "readerport.h"
#include "recordlog.h"
#include "reportset.h"
#include "runidentity.h"
#include "runoutput.h"
#include "scriptfile.h"
#include "scriptsource.h"
#include "sendoptions.h"
#include "sendrun.h"
#include "serialports.h"
#ifdef Q7265_SITE
#include "siteoutputs.h"
#endif
#include "standardstreams.h"
#include "stopsignals.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QSysInfo>
#include <QUuid>

#include <algorithm>
#include <csignal>
#include <cstdio>
#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

int usageError(const QString &what)
{
    std::fprintf(stderr, "q7265-send: %s\nTry 'q7265-send --help' for more information.\n", qPrintable(what));
    return 2;
}

int failure(const QString &what)
{
    std::fprintf(stderr, "q7265-send: %s\n", qPrintable(what));
    return 2;
}

// Printed here, not by the parser: on Windows the parser answers with a
// message box when it finds no console window, and this program's answers
// belong on standard output wherever it runs.
int answer(const QByteArray &text)
{
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    return std::fflush(stdout) == 0 ? 0 : 2;
}

bool standardErrorIsTerminal()
{
#ifdef _WIN32
    return false;
#else
    return ::isatty(2) == 1;
#endif
}

bool standardInputIsTerminal()
{
#ifdef _WIN32
    return false;
#else
    return ::isatty(0) == 1;
#endif
}

// The command line as a shell would read it back, for the reports.
QString quotedCommandLine(const QStringList &arguments)
{
    QStringList words;
    for (const QString &argument : arguments) {
        const bool plain = !argument.isEmpty()
            && std::all_of(argument.begin(), argument.end(),
                           [](QChar c) { return c.isLetterOrNumber() || QStringLiteral("-_./:=+,@%").contains(c); });
        words.append(plain ? argument : u'\'' + QString(argument).replace(u'\'', QStringLiteral("'\\''")) + u'\'');
    }
    return words.join(u' ');
}

SendRun::Settings runSettings(const SendOptions &options)
{
    SendRun::Settings settings;
    settings.waits.gap = options.gap;
    settings.run.rounds = options.rounds;
    settings.duration = options.duration;
    settings.run.interval = options.interval;
    settings.connectsPerHost = options.connectsPerHost;
    settings.run.waitPort = options.waitPort;
    settings.run.tls = options.tls;
    if (!options.portChosen) {
        settings.run.timeoutHint = QStringLiteral("q7265-send: no reply on %1, the default port: give --port "
                                                  "(q7265-send --list-ports lists this machine's)")
                                       .arg(ReaderPort::defaultName());
    }
    settings.run.verbose = options.verbose;
    settings.run.prefixed = options.ports.size() > 1;
    settings.run.roundsNamed = settings.run.rounds != 1;
    settings.run.stopOnFail = options.stopOnFail;
    settings.run.marginalFails = options.marginalFails;
    settings.summary = options.summary;
    settings.jsonSummary = options.json;

    RunIdentity &identity = settings.identity;
    identity.runId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    identity.started = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    identity.version = QCoreApplication::applicationVersion();
    identity.station = options.station.value_or(QSysInfo::machineHostName());
    identity.operatorName = options.operatorName;
    identity.lot = options.lot;
    identity.slot = options.slot;
    const QList<PortEntry> here = options.dut == u"auto" ? serialPortsHere() : QList<PortEntry>();
    for (qsizetype i = 0; i < options.ports.size(); ++i)
        settings.units.append(unitFor(options.ports[i], options.units[i], options.dut, here));
    return settings;
}

int listPorts(const SendOptions &options)
{
    QList<PortEntry> listed = serialPortsHere();
#ifdef Q7265_SITE
    if (options.site.network)
        listed += networkPortEntries();
#endif
    return answer(portListing(listed, options.json));
}

}

int main(int argc, char *argv[])
{
    const StandardStreams streams = ensureStandardStreams();
#ifndef _WIN32
    // A reader of our output that goes away (| head -1) is a failed write
    // to report and stop at, not a death by signal with a frame still sent.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    raiseDescriptorLimit();
    // Room for the longest line, a 4095-byte reply as hex text, so that each
    // line leaves in one write.
    static char outputBuffer[16384];
    std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("q7265-send"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PROJECT_VERSION));

    AdvertisedPortResolver resolve;
#ifdef Q7265_SITE
    resolve = resolveAdvertisedPorts;
#endif
    const SendOptionsRead read = parseSendOptions(app.arguments(), resolve);
    if (read.error)
        return read.error->usage ? usageError(read.error->message) : failure(read.error->message);
    const SendOptions &options = *read.options;
    switch (options.action) {
    case SendOptions::Action::Help:
        return answer(sendHelpText().toLocal8Bit());
    case SendOptions::Action::Version:
        return answer(QStringLiteral("%1 %2\n")
                          .arg(QCoreApplication::applicationName(), QCoreApplication::applicationVersion())
                          .toLocal8Bit());
    case SendOptions::Action::ListPorts:
        return listPorts(options);
    case SendOptions::Action::Run:
        break;
    }
#ifdef Q7265_SITE
    SiteOutputs site;
    if (const auto unusable = site.setUp(options.site, options.tlsFiles))
        return failure(*unusable);
#endif
    if (options.quotingHint)
        std::fprintf(stderr, "q7265-send: %s\n", qPrintable(*options.quotingHint));
    SendRun::Settings settings = runSettings(options);

    // A script that is run more than once, or on several ports, is read
    // whole first; so is a file, so that a mistake anywhere in it stops the
    // run before the first request.
    std::shared_ptr<const Script> held;
    std::shared_ptr<const std::vector<ScriptItem>> arguments;
    const bool streamed = options.requests.isEmpty() && !options.scriptPath && options.ports.size() == 1
        && settings.run.rounds == 1;
    if (!options.requests.isEmpty()) {
        ArgumentScript script = argumentScript(options.requests);
        if (script.usageError)
            return usageError(*script.usageError);
        arguments = std::make_shared<const std::vector<ScriptItem>>(std::move(script.items));
    } else if (!streamed) {
        QString error;
        std::optional<Script> script = readWholeScript(options.scriptPath, error);
        if (!script)
            return failure(error);
        held = std::make_shared<const Script>(std::move(*script));
        if (options.scriptPath)
            settings.identity.scriptPath = QFileInfo(*options.scriptPath).absoluteFilePath();
        settings.identity.scriptSha256 = held->sha256;
        // Standard input has to stay in memory to be run again: a pipeline
        // that feeds a long script learns what that costs.
        constexpr qsizetype worthSaying = 1024 * 1024;
        if (!options.scriptPath && held->text.size() >= worthSaying)
            std::fprintf(stderr, "q7265-send: holding %lld lines of standard input in memory (%.1f MiB) to run them on each port and round\n",
                         static_cast<long long>(held->lines), double(held->text.size()) / (1024 * 1024));
    }

    RecordLog recordLog;
    if (options.logPath && !recordLog.open(*options.logPath))
        return failure(QStringLiteral("cannot open the log file %1: %2").arg(*options.logPath, recordLog.errorString()));
    ReportSet reports;
    {
        const ReportContext context{settings.identity, options.ports, settings.units, quotedCommandLine(app.arguments()),
                                    settings.run.roundsNamed};
        if (const auto error = reports.open(options.reports, context))
            return failure(*error);
    }

    // Not while the script is typed at a terminal: the line would run into
    // what is typed.
    const bool typedIn = options.requests.isEmpty() && !options.scriptPath && standardInputIsTerminal();
    RunOutput output({options.json, recordLog.isOpen() ? &recordLog : nullptr, options.logPath.value_or(QString()),
                      streams.outputWasClosed, standardErrorIsTerminal() && !options.verbose && !typedIn});
    SendRun run(options.ports, settings, &output, reports.isEmpty() ? nullptr : &reports,
                [&]() -> std::unique_ptr<ScriptSource> {
                    if (held)
                        return std::make_unique<HeldScript>(held);
                    if (arguments)
                        return std::make_unique<HeldLines>(arguments);
                    return std::make_unique<StreamedScript>();
                });
#ifdef Q7265_SITE
    // The broker and the figures have the run's end before the program ends.
    site.attach(output, run);
    QObject::connect(&run, &SendRun::done, &site, &SiteOutputs::finish);
    QObject::connect(&site, &SiteOutputs::finished, &app, &QCoreApplication::exit);
#else
    QObject::connect(&run, &SendRun::done, &app, &QCoreApplication::exit);
#endif
#ifdef _WIN32
    const StopSignals stopSignals;
#else
    // A closed terminal or ssh session ends a run as SIGTERM does.
    const StopSignals stopSignals({SIGINT, SIGTERM, SIGHUP});
#endif
    QObject::connect(&stopSignals, &StopSignals::received, &run, &SendRun::interrupt);
    QMetaObject::invokeMethod(&run, &SendRun::start, Qt::QueuedConnection);
    return app.exec();
}
