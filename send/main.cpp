#include "junitreport.h"
#include "portlist.h"
#include "portname.h"
#include "portwait.h"
#include "readerexchange.h"
#include "readerport.h"
#include "recordlog.h"
#include "runoutput.h"
#include "scriptsource.h"
#include "sendrun.h"
#include "serialports.h"
#ifdef Q7265_SITE
#include "siteoutputs.h"
#endif
#include "standardstreams.h"
#include "stopsignals.h"
#include "tlsoptions.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

const char *examples = R"(
Examples:
  q7265-send --port /dev/ttyUSB0 0800030140
  q7265-send --port rfc2217://rack-pi:7000 < requests.txt
  q7265-send --port socket://192.0.2.7:4001 --json 0800030140 | jq -r .kind
  q7265-send --ports rack.txt --script check.q7265 --junit report.xml --summary
)";

const char *description = R"(Runs reader exchanges and prints each outcome line, as the desktop utility shows it.
With no REQUEST and no --script, reads the script from standard input, one line at a time.
Script lines: a request as hex text (white space, ':', '-' or ',' between the byte
pairs and 0x before them allowed); "expect HEX" (XX any byte, a final * any rest),
"expect status CC" or "expect KIND" (reply, status, bad-checksum, bad-device, timeout, refused,
port-error) after a request; "pause MS"; "note TEXT". Blank lines and lines
starting with # are skipped.
Exit status: 0 when every request passes (its expect lines hold; without any, a
status-00 reply), 1 otherwise, 2 for a usage error, a port that cannot be opened,
or input or output that fails; with several ports the worst of them; 130 (143) when
Ctrl-C (SIGTERM) ended the run, its summary and report still written.)";

QString gapText(std::chrono::microseconds gap)
{
    return QString::number(double(gap.count()) / 1000, 'f', 3);
}

// A time in ms with up to three decimals, as the quiet gap is given.
std::optional<std::chrono::microseconds> readGap(const QString &text)
{
    bool ok = false;
    const double ms = text.toDouble(&ok);
    constexpr double longest = 60'000;
    if (!ok || !(ms >= 0 && ms <= longest))
        return std::nullopt;
    return std::chrono::microseconds(qRound64(ms * 1000));
}

std::optional<int> readCount(const QString &text, int least)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < least)
        return std::nullopt;
    return value;
}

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

// --ports FILE: one port name a line, # comments and blank lines skipped.
// Empty with `error` set when the file cannot be read or names a bad port.
QStringList readPortsFile(const QString &path, QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        error = QStringLiteral("cannot read the ports file %1: %2").arg(path, file.errorString());
        return {};
    }
    QStringList ports;
    int number = 0;
    while (!file.atEnd()) {
        ++number;
        const QString line = QString::fromLocal8Bit(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (const PortNameCheck check = parsePortName(line); !check.name) {
            error = QStringLiteral("%1: line %2: %3").arg(path, QString::number(number), check.error);
            return {};
        }
        ports.append(line);
    }
    if (file.error() != QFileDevice::NoError)
        error = QStringLiteral("cannot read the ports file %1: %2").arg(path, file.errorString());
    return ports;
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

// Requests of one byte pair each, more than one: what an unquoted
// "08 00 03 01 40" becomes, each pair a request and a timeout of its own.
std::optional<QString> quotingHint(const QStringList &requests)
{
    static const QRegularExpression bytePair(QStringLiteral("^(0[xX])?[0-9A-Fa-f]{2}$"));
    if (requests.size() < 2)
        return std::nullopt;
    for (const QString &request : requests) {
        if (!bytePair.match(request).hasMatch())
            return std::nullopt;
    }
    return QStringLiteral("each argument is a request of its own: these are %1 requests of one byte; "
                          "for one request of these bytes, quote them: '%2'")
        .arg(QString::number(requests.size()), requests.join(u' '));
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
    // Room for the longest line, a 4095-byte reply as hex text, so that each
    // line leaves in one write.
    static char outputBuffer[16384];
    std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("q7265-send"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PROJECT_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(description));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Displays help."));
    parser.addOption(help);
    parser.addVersionOption();
    const QCommandLineOption port(QStringLiteral("port"),
        QStringLiteral("The reader's port (default %1): a serial device, socket://HOST:PORT "
                       "(raw TCP) or rfc2217://HOST:PORT (telnet, RFC 2217); tls://HOST:PORT and "
                       "rfc2217+tls://HOST:PORT for the same inside TLS. May be given more than once: "
                       "every port runs the script at the same time.").arg(ReaderPort::defaultName()),
        QStringLiteral("NAME"));
    const QCommandLineOption portsFile(QStringLiteral("ports"),
        QStringLiteral("Also run on each port named in FILE, one a line (# comments)."), QStringLiteral("FILE"));
    const QCommandLineOption script(QStringLiteral("script"),
        QStringLiteral("Read the script from FILE, whole, before anything is sent; also usable as "
                       "#!/usr/bin/q7265-send --script on an executable script's first line."),
        QStringLiteral("FILE"));
    const QCommandLineOption json(QStringLiteral("json"),
        QStringLiteral("Print one JSON object per exchange (JSON Lines) instead of the outcome line."));
    const QCommandLineOption log(QStringLiteral("log"),
        QStringLiteral("Append each exchange to FILE as a JSON line."), QStringLiteral("FILE"));
    const QCommandLineOption listPorts(QStringLiteral("list-ports"),
        QStringLiteral("List the serial ports of this machine (with --json as JSON Lines) and exit."));
    const QCommandLineOption verbose(QStringLiteral("verbose"),
        QStringLiteral("Write each frame sent and the bytes read, timestamped, to standard error."));
    const QCommandLineOption gap(QStringLiteral("gap"),
        QStringLiteral("How long the line must have been quiet before each frame, in ms (default %1: 3.5 "
                       "characters at 9600 baud); bytes that arrive meanwhile are dropped and counted. "
                       "0 sends at once.").arg(gapText(ExchangeWaits{}.gap)),
        QStringLiteral("MS"));
    const QCommandLineOption repeat(QStringLiteral("repeat"),
        QStringLiteral("Run the whole script N times."), QStringLiteral("N"));
    const QCommandLineOption duration(QStringLiteral("duration"),
        QStringLiteral("Run the script again and again for S seconds; the running request finishes."),
        QStringLiteral("S"));
    const QCommandLineOption interval(QStringLiteral("interval"),
        QStringLiteral("Start two requests on one port at least MS apart."), QStringLiteral("MS"));
    const QCommandLineOption stopOnFail(QStringLiteral("stop-on-fail"),
        QStringLiteral("End the run at the first request that fails."));
    const QCommandLineOption summary(QStringLiteral("summary"),
        QStringLiteral("At the end, per port and for all: requests, passed, failed, each outcome kind, "
                       "exchange times (min, median, 95th percentile, max); on standard error, or "
                       "with --json as records of kind summary."));
    const QCommandLineOption junit(QStringLiteral("junit"),
        QStringLiteral("Write the run to FILE as JUnit XML: a testsuite per port, a testcase per request and round."),
        QStringLiteral("FILE"));
    const QCommandLineOption connectsPerHost(QStringLiteral("connects-per-host"),
        QStringLiteral("Let at most N connections to one network host be under way at once "
                       "(default 4); the other ports wait their turn to connect."),
        QStringLiteral("N"));
    parser.addOptions({port, portsFile, script, json, log, listPorts, verbose, gap, repeat, duration, interval,
                       stopOnFail, summary, junit, connectsPerHost});
    const TlsOptions tls;
    const QCommandLineOption waitPort(QStringLiteral("wait-port"),
        QStringLiteral("Wait up to S seconds for a port to appear or its server to accept before the "
                       "first request, trying again every %1 ms.").arg(PortWait::interval.count()),
        QStringLiteral("S"));
    parser.addOptions(tls.options() << waitPort);
#ifdef Q7265_SITE
    const SiteOptions siteOptions;
    parser.addOptions(siteOptions.options());
#endif
    parser.addPositionalArgument(QStringLiteral("REQUEST"), QStringLiteral("Request as hex text, without start byte and LRC."),
                                 QStringLiteral("[REQUEST...]"));
    if (!parser.parse(app.arguments()))
        return usageError(parser.errorText());
    // Printed here, not by the parser: on Windows the parser answers with a
    // message box when it finds no console window, and this program's
    // answers belong on standard output wherever it runs.
    if (parser.isSet(help)) {
        std::fputs(qPrintable(parser.helpText() + QString::fromLatin1(examples)), stdout);
        return std::fflush(stdout) == 0 ? 0 : 2;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        std::printf("%s %s\n", qPrintable(QCoreApplication::applicationName()),
                    qPrintable(QCoreApplication::applicationVersion()));
        return std::fflush(stdout) == 0 ? 0 : 2;
    }
    const QStringList requests = parser.positionalArguments();
    if (parser.isSet(listPorts)) {
        if (!requests.isEmpty() || parser.isSet(script))
            return usageError(QStringLiteral("--list-ports sends nothing: give it no request or script"));
        QList<PortEntry> listed = serialPortsHere();
#ifdef Q7265_SITE
        if (parser.isSet(siteOptions.network))
            listed += networkPortEntries();
#endif
        const QByteArray listing = portListing(listed, parser.isSet(json));
        std::fwrite(listing.constData(), 1, size_t(listing.size()), stdout);
        return std::fflush(stdout) == 0 ? 0 : 2;
    }
    if (parser.isSet(script) && !requests.isEmpty())
        return usageError(QStringLiteral("give requests or --script, not both"));

    QStringList ports;
    QStringList portNames = parser.values(port);
#ifdef Q7265_SITE
    if (const auto unknown = resolveAdvertisedPorts(portNames))
        return failure(*unknown);
#endif
    for (const QString &name : portNames) {
        if (const PortNameCheck check = parsePortName(name); !check.name)
            return usageError(QStringLiteral("bad --port: %1").arg(check.error));
        ports.append(name);
    }
    if (parser.isSet(portsFile)) {
        for (const QString &path : parser.values(portsFile)) {
            QString error;
            ports += readPortsFile(path, error);
            if (!error.isEmpty())
                return usageError(error);
        }
        if (ports.isEmpty())
            return usageError(QStringLiteral("--ports: no port in %1").arg(parser.values(portsFile).join(QStringLiteral(", "))));
    }
    const bool portChosen = !ports.isEmpty();
    if (!portChosen)
        ports.append(ReaderPort::defaultName());
    QSet<QString> seen;
    for (const QString &name : ports) {
        // The second would only find the port locked by the first.
        const QString device = parsePortName(name).name->device;
        const QString key = device.isEmpty() ? name : device;
        if (seen.contains(key))
            return usageError(QStringLiteral("port %1 given twice").arg(name));
        seen.insert(key);
    }

    SendRun::Settings settings;
    if (parser.isSet(gap)) {
        const auto value = readGap(parser.value(gap));
        if (!value)
            return usageError(QStringLiteral("bad --gap: %1: a time in ms from 0 to 60000 was expected").arg(parser.value(gap)));
        settings.waits.gap = *value;
    }
    if (parser.isSet(repeat)) {
        const auto value = readCount(parser.value(repeat), 1);
        if (!value)
            return usageError(QStringLiteral("bad --repeat: %1: a number of rounds from 1 was expected").arg(parser.value(repeat)));
        settings.run.rounds = *value;
    }
    if (parser.isSet(duration)) {
        bool ok = false;
        const double seconds = parser.value(duration).toDouble(&ok);
        constexpr double longest = 366.0 * 24 * 3600;
        if (!ok || !(seconds > 0 && seconds <= longest))
            return usageError(QStringLiteral("bad --duration: %1: a time in seconds was expected").arg(parser.value(duration)));
        settings.duration = std::chrono::milliseconds(qRound64(seconds * 1000));
        if (!parser.isSet(repeat))
            settings.run.rounds = 0;
    }
    if (parser.isSet(interval)) {
        const auto value = readCount(parser.value(interval), 0);
        if (!value)
            return usageError(QStringLiteral("bad --interval: %1: a time in ms was expected").arg(parser.value(interval)));
        settings.run.interval = std::chrono::milliseconds(*value);
    }
    if (parser.isSet(connectsPerHost)) {
        const auto value = readCount(parser.value(connectsPerHost), 1);
        if (!value)
            return usageError(QStringLiteral("bad --connects-per-host: %1: a number from 1 was expected")
                                  .arg(parser.value(connectsPerHost)));
        settings.connectsPerHost = *value;
    }
    if (parser.isSet(waitPort)) {
        const auto value = PortWait::readSeconds(parser.value(waitPort));
        if (!value)
            return usageError(QStringLiteral("bad --wait-port: %1: seconds from 0 to 86400 were expected").arg(parser.value(waitPort)));
        settings.run.waitPort = *value;
    }
    if (tls.anyGiven(parser)) {
        if (const auto unusable = useTlsFiles(tls.filesFrom(parser)))
            return usageError(*unusable);
    }
#ifdef Q7265_SITE
    SiteOutputs site;
    if (const auto unusable = site.setUp(parser, siteOptions, tls.filesFrom(parser)))
        return failure(*unusable);
#endif
    if (!portChosen) {
        settings.run.timeoutHint = QStringLiteral("q7265-send: no reply on %1, the default port: give --port "
                                                  "(q7265-send --list-ports lists this machine's)")
                                       .arg(ReaderPort::defaultName());
    }
    if (const auto hint = quotingHint(requests))
        std::fprintf(stderr, "q7265-send: %s\n", qPrintable(*hint));
    settings.run.verbose = parser.isSet(verbose);
    settings.run.prefixed = ports.size() > 1;
    settings.run.roundsNamed = settings.run.rounds != 1;
    settings.run.stopOnFail = parser.isSet(stopOnFail);
    settings.summary = parser.isSet(summary);
    settings.jsonSummary = parser.isSet(json);
    settings.junitPath = parser.value(junit);

    // A script that is run more than once, or on several ports, is read
    // whole first; so is a file, so that a mistake anywhere in it stops the
    // run before the first request.
    std::shared_ptr<const Script> held;
    const bool streamed = requests.isEmpty() && !parser.isSet(script) && ports.size() == 1 && settings.run.rounds == 1;
    if (!requests.isEmpty()) {
        held = std::make_shared<const Script>(argumentScript(requests));
        if (held->usageError)
            return usageError(*held->usageError);
    } else if (!streamed) {
        QFile file;
        const QString name = parser.isSet(script) ? parser.value(script) : QStringLiteral("standard input");
        const bool opened = parser.isSet(script) ? (file.setFileName(name), file.open(QIODevice::ReadOnly))
                                                 : file.open(0, QIODevice::ReadOnly);
        if (!opened)
            return failure(QStringLiteral("cannot read %1: %2").arg(name, file.errorString()));
        held = std::make_shared<const Script>(readScript(file));
        if (held->readError)
            return failure(QStringLiteral("cannot read %1: %2").arg(name, *held->readError));
        if (held->usageError)
            return failure(QStringLiteral("%1: %2").arg(name, *held->usageError));
    }

    RecordLog recordLog;
    if (parser.isSet(log) && !recordLog.open(parser.value(log)))
        return failure(QStringLiteral("cannot open the log file %1: %2").arg(parser.value(log), recordLog.errorString()));
    JUnitReport report;
    if (parser.isSet(junit) && !report.open(parser.value(junit)))
        return failure(QStringLiteral("cannot write the JUnit report %1: %2").arg(parser.value(junit), report.errorString()));

    // Not while the script is typed at a terminal: the line would run into
    // what is typed.
    const bool typedIn = requests.isEmpty() && !parser.isSet(script) && standardInputIsTerminal();
    RunOutput output({parser.isSet(json), recordLog.isOpen() ? &recordLog : nullptr, parser.value(log),
                      streams.outputWasClosed, standardErrorIsTerminal() && !parser.isSet(verbose) && !typedIn});
    SendRun run(ports, settings, &output, parser.isSet(junit) ? &report : nullptr,
                [&]() -> std::unique_ptr<ScriptSource> {
                    if (held)
                        return std::make_unique<HeldScript>(held);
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
    const StopSignals stopSignals;
    QObject::connect(&stopSignals, &StopSignals::received, &run, &SendRun::interrupt);
    QMetaObject::invokeMethod(&run, &SendRun::start, Qt::QueuedConnection);
    return app.exec();
}
