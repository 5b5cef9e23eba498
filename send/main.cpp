#include "readerexchange.h"
#include "readerport.h"
#include "sendbatch.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSerialPort>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("q7265-send"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PROJECT_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Runs reader exchanges and prints each outcome line, as the desktop utility shows it.\n"
        "With no REQUEST, reads requests from standard input, one per line; blank lines and\n"
        "lines starting with # are skipped.\n"
        "Exit status: 0 when every outcome is a status-00 reply, 1 otherwise,\n"
        "2 for a usage error or a port that cannot be opened."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption port(QStringLiteral("port"),
        QStringLiteral("Serial port of the reader (default %1).").arg(ReaderPort::defaultName()),
        QStringLiteral("NAME"), ReaderPort::defaultName());
    const QCommandLineOption verbose(QStringLiteral("verbose"),
        QStringLiteral("Write each frame sent and the bytes read, timestamped, to standard error."));
    parser.addOptions({port, verbose});
    parser.addPositionalArgument(QStringLiteral("REQUEST"), QStringLiteral("Request as hex text, without start byte and LRC."),
                                 QStringLiteral("[REQUEST...]"));
    if (!parser.parse(app.arguments())) {
        std::fprintf(stderr, "q7265-send: %s\n", qPrintable(parser.errorText()));
        return 2;
    }
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();

    // Named as the user gave it: QSerialPort shortens /dev/pts/3 to pts/3.
    const QString portName = parser.value(port);
    QSerialPort serialPort(portName);
    if (!ReaderPort::open(serialPort)) {
        std::fprintf(stderr, "q7265-send: cannot open %s: %s\n", qPrintable(portName),
                     qPrintable(serialPort.errorString()));
        return 2;
    }

    ReaderExchange exchange(&serialPort);
    SendBatch batch(&exchange, parser.isSet(verbose));
    QObject::connect(&batch, &SendBatch::done, &app, &QCoreApplication::exit);
    if (parser.positionalArguments().isEmpty())
        batch.runStandardInput();
    else
        batch.run(parser.positionalArguments());
    return app.exec();
}
