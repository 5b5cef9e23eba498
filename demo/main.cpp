#include "demostart.h"
#include "displaycheck.h"
#include "readerport.h"
#include "tlsoptions.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QSettings>

#include <cstdio>
#include <string_view>

namespace {

// Whether an argument may ask for --help or --version: only then is a
// console application made to answer before the window system is reached.
// The parser has the last word.
bool mayAskForHelpOrVersion(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        for (const std::string_view option : {"-h", "-?", "--help", "--help-all", "-v", "--version"}) {
            if (argument == option)
                return true;
        }
    }
    return false;
}

// What is wrong with the command line, read by `parser`.
std::optional<QString> usageError(QCommandLineParser &parser, const QStringList &arguments)
{
    if (!parser.parse(arguments))
        return parser.errorText();
    if (!parser.positionalArguments().isEmpty())
        return QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().constFirst());
    return std::nullopt;
}

QStringList argumentsOf(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

} // namespace

int main(int argc, char *argv[])
{
    // Where the request history and the last port are kept between runs.
    QCoreApplication::setOrganizationName(QStringLiteral("Q7265"));
    QCoreApplication::setApplicationName(QStringLiteral("Q7265 Demo"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PROJECT_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Desktop utility for a Q7265 reader: type a request as hex text, press Send, and\n"
        "read the reply or what went wrong. Exit status 2 for a usage error, no display\n"
        "(DISPLAY or WAYLAND_DISPLAY; QT_QPA_PLATFORM=offscreen runs it without one) or a\n"
        "log file that cannot be opened; 128 and the signal's number when SIGTERM, SIGINT\n"
        "or SIGHUP closed it."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption port(QStringLiteral("port"),
        QStringLiteral("Port of the reader: a serial device, socket://HOST:PORT or rfc2217://HOST:PORT "
                       "(tls://HOST:PORT and rfc2217+tls://HOST:PORT inside TLS) "
                       "(default: the last port that opened, else %1).").arg(ReaderPort::defaultName()),
        QStringLiteral("NAME"));
    parser.addOption(port);
    const QCommandLineOption log(QStringLiteral("log"),
        QStringLiteral("Append each exchange to FILE as one line of JSON."), QStringLiteral("FILE"));
    parser.addOption(log);
    const TlsOptions tls;
    parser.addOptions(tls.options());

    // --help and --version answer before the window system is reached, so
    // they work without a display; so does a usage error, and without a
    // display the program ends there with a line that says so. Qt's own
    // window-system options are not taken from the arguments until the
    // application object is made, so they are left out of this reading.
    const std::optional<QString> noDisplay = missingDisplay(argumentsOf(argc, argv));
    if (noDisplay || mayAskForHelpOrVersion(argc, argv)) {
        const QCoreApplication console(argc, argv);
        const QStringList arguments = withoutWindowSystemOptions(QCoreApplication::arguments());
        const std::optional<QString> error = usageError(parser, arguments);
        if (parser.isSet(QStringLiteral("help")))
            parser.showHelp(0);
        if (parser.isSet(QStringLiteral("version")))
            parser.showVersion();
        if (noDisplay) {
            std::fprintf(stderr, "q7265-demo: %s\n", qPrintable(error.value_or(*noDisplay)));
            return 2;
        }
    }

    // Acts only when the session has no D-Bus at all (no address given, no
    // bus in $XDG_RUNTIME_DIR): the accessibility bridge would then have
    // D-Bus launch a private bus, a fork and about 6 ms at every start, for
    // a bus no screen reader is on. What it costs such a session: no screen
    // reader and no desktop portal can reach the window, and neither could
    // they on a bus of its own. A session that has a bus keeps it.
    avoidSessionBusLaunch();
    QApplication app(argc, argv);
    if (const std::optional<QString> error = usageError(parser, QCoreApplication::arguments())) {
        std::fprintf(stderr, "q7265-demo: %s\n", qPrintable(*error));
        return 2;
    }

    const TlsSetup tlsSetup = [&] {
        QSettings settings;
        return loadTlsOptions(settings, tls, parser);
    }();
    if (tlsSetup.warning)
        std::fprintf(stderr, "q7265-demo: %s\n", qPrintable(*tlsSetup.warning));
    if (tlsSetup.error) {
        std::fprintf(stderr, "q7265-demo: %s\n", qPrintable(*tlsSetup.error));
        return 2;
    }
    return runDemo(parser.isSet(port) ? std::optional(parser.value(port)) : std::nullopt, parser.value(log), stderr,
                   tlsSetup.configuration);
}
