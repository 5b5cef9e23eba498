#include "portlist.h"
#include "portname.h"
#include "portwait.h"
#include "readerexchange.h"
#include "readerport.h"
#include "recordlog.h"
#include "sendbatch.h"
#include "serialports.h"
#include "standardstreams.h"
#include "tlsoptions.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <optional>

namespace {

const char *examples = R"(
Examples:
  q7265-send --port /dev/ttyUSB0 0800030140
  q7265-send --port rfc2217://rack-pi:7000 < requests.txt
  q7265-send --port socket://192.0.2.7:4001 --json 0800030140 | jq -r .kind
)";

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

int usageError(const QString &what)
{
    std::fprintf(stderr, "q7265-send: %s\nTry 'q7265-send --help' for more information.\n", qPrintable(what));
    return 2;
}

}

int main(int argc, char *argv[])
{
    const StandardStreams streams = ensureStandardStreams();
    // Room for the longest line, a 4095-byte reply as hex text, so that each
    // line leaves in one write.
    static char outputBuffer[16384];
    std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("q7265-send"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PROJECT_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Runs reader exchanges and prints each outcome line, as the desktop utility shows it.\n"
        "With no REQUEST, reads requests from standard input, one per line; blank lines and\n"
        "lines starting with # are skipped. Requests may be written with white space, ':', '-'\n"
        "or ',' between the byte pairs and 0x before them.\n"
        "Exit status: 0 when every outcome is a status-00 reply, 1 otherwise,\n"
        "2 for a usage error, a port that cannot be opened, or input or output that fails."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Displays help."));
    parser.addOption(help);
    parser.addVersionOption();
    const QCommandLineOption port(QStringLiteral("port"),
        QStringLiteral("The reader's port (default %1): a serial device, socket://HOST:PORT "
                       "(raw TCP) or rfc2217://HOST:PORT (telnet, RFC 2217); tls://HOST:PORT and "
                       "rfc2217+tls://HOST:PORT for the same inside TLS.").arg(ReaderPort::defaultName()),
        QStringLiteral("NAME"), ReaderPort::defaultName());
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
    parser.addOptions({port, json, log, listPorts, verbose, gap});
    const TlsOptions tls;
    const QCommandLineOption waitPort(QStringLiteral("wait-port"),
        QStringLiteral("Wait up to S seconds for the port to appear or the server to accept before the "
                       "first request, trying again every %1 ms.").arg(PortWait::interval.count()),
        QStringLiteral("S"));
    parser.addOptions(tls.options() << waitPort);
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
    if (parser.isSet(listPorts)) {
        const QByteArray listing = portListing(serialPortsHere(), parser.isSet(json));
        std::fwrite(listing.constData(), 1, size_t(listing.size()), stdout);
        return std::fflush(stdout) == 0 ? 0 : 2;
    }

    const QString portName = parser.value(port);
    if (const PortNameCheck check = parsePortName(portName); !check.name)
        return usageError(QStringLiteral("bad --port: %1").arg(check.error));

    ExchangeWaits waits;
    if (parser.isSet(gap)) {
        const auto value = readGap(parser.value(gap));
        if (!value)
            return usageError(QStringLiteral("bad --gap: %1: a time in ms from 0 to 60000 was expected").arg(parser.value(gap)));
        waits.gap = *value;
    }

    if (tls.anyGiven(parser)) {
        if (const auto unusable = useTlsFiles(tls.filesFrom(parser)))
            return usageError(*unusable);
    }
    const auto waitLimit = PortWait::readSeconds(parser.value(waitPort).isEmpty() ? QStringLiteral("0") : parser.value(waitPort));
    if (!waitLimit)
        return usageError(QStringLiteral("bad --wait-port: %1: seconds from 0 to 86400 were expected").arg(parser.value(waitPort)));

    RecordLog recordLog;
    if (parser.isSet(log) && !recordLog.open(parser.value(log))) {
        std::fprintf(stderr, "q7265-send: cannot open %s: %s\n", qPrintable(parser.value(log)),
                     qPrintable(recordLog.errorString()));
        return 2;
    }

    ReaderExchange exchange(portName, waits);
    SendBatch batch(&exchange, {parser.isSet(verbose), parser.isSet(json), recordLog.isOpen() ? &recordLog : nullptr,
                                streams.outputWasClosed});
    QObject::connect(&batch, &SendBatch::done, &app, &QCoreApplication::exit);
    PortWait portWait(exchange, *waitLimit);

    // The port is opened once for the whole batch, before the first
    // request is read; one that will not open ends the program.
    bool started = false;
    QObject::connect(&exchange, &ReaderExchange::linkStateChanged, &app,
                     [&](ReaderExchange::LinkState state, const QString &reason) {
                         if (started)
                             return;
                         if (state == ReaderExchange::LinkState::Failed) {
                             if (portWait.tryAgain())
                                 return;
                             std::fprintf(stderr, "q7265-send: cannot open %s: %s\n", qPrintable(portName),
                                          qPrintable(reason));
                             QCoreApplication::exit(2);
                         } else if (state == ReaderExchange::LinkState::Open) {
                             started = true;
                             if (parser.positionalArguments().isEmpty())
                                 batch.runStandardInput();
                             else
                                 batch.run(parser.positionalArguments());
                         }
                     });
    QMetaObject::invokeMethod(&exchange, &ReaderExchange::openLink, Qt::QueuedConnection);
    return app.exec();
}
