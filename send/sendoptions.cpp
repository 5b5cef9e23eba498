/*
 * Turns the argument list into one SendOptions value, or into the first mistake found. A Declared
 * object holds the parser and the option objects it was given. parseSendOptions parses into it,
 * answers the actions that send nothing, then passes it with the growing SendOptions through
 * readPorts, readPace, readReports and readWhoAndWhere. Each of these fills its own fields and
 * returns a Mistake, empty on success; the first one set ends the work. The help text is built
 * from the same Declared, so it lists the options that are accepted.
 */
#include "sendoptions.h"

#include "portidentity.h"
#include "portname.h"
#include "portsfile.h"
#include "portwait.h"
#include "readerport.h"
#include "seconds.h"
#include "tlsoptions.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

namespace {

// sendHelpText() puts this after the parser's own help, since the parser's description stands
// above the option list.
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
port-error) after a request; "expect ms <= N" (the exchange's time);
"measure NAME = bytes A..B [le|be] [signed] [unit U] in LO..HI [marginal LO2..HI2]" (a number
read from the reply, bytes counted from 0 at its start byte); "capture NAME = bytes A..B",
used as ${NAME} in later requests and expect lines; "pause MS"; "note TEXT". Blank lines and
lines starting with # are skipped.
Exit status: 0 when every request passes (its expect lines hold; without any, a
status-00 reply; a marginal value passes unless --marginal-fails), 1 otherwise, or when
no request was run, 2 for a usage error, a port that cannot be opened,
or input or output that fails; with several ports the worst of them; 130 (143, 129) when
Ctrl-C (SIGTERM, SIGHUP) ended the run, its summary and reports still written.)";

// Microseconds written as ms with three decimals, so no digit of the gap is lost: 4000 gives
// "4.000", 3646 gives "3.646".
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
    // Rounded, not cut, so that 3.646 gives 3646 microseconds even if the product falls a hair
    // short of it. Digits past the third decimal are rounded away: 0.0004 becomes 0.
    return std::chrono::microseconds(qRound64(ms * 1000));
}

// Whole decimal numbers from `least` up, `least` included. "2.5", an empty text and a number too
// large for int all make toInt() fail, so they give nothing, as a number that is too small does.
std::optional<int> readCount(const QString &text, int least)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < least)
        return std::nullopt;
    return value;
}

// Requests of one byte pair each, more than one: what an unquoted
// "08 00 03 01 40" becomes, each pair a request and a timeout of its own.
std::optional<QString> quotingHint(const QStringList &requests)
{
    static const QRegularExpression bytePair(QStringLiteral("^(0[xX])?[0-9A-Fa-f]{2}$"));
    // A single byte pair may well be meant as a request of one byte, so it gives no hint.
    if (requests.size() < 2)
        return std::nullopt;
    // One argument that is not a lone byte pair is enough to drop the hint: "08 0003" can be two
    // requests as meant.
    for (const QString &request : requests) {
        if (!bytePair.match(request).hasMatch())
            return std::nullopt;
    }
    // For the arguments 08 00 03 01 40 this counts 5 requests and offers '08 00 03 01 40' in
    // quotes.
    return QStringLiteral("each argument is a request of its own: these are %1 requests of one byte; "
                          "for one request of these bytes, quote them: '%2'")
        .arg(QString::number(requests.size()), requests.join(u' '));
}

// Every option, in the order --help lists them.
struct Declared {
    // Filled in the constructor's body, which runs after the option members below have been built.
    // The options are kept as members so that the reading functions can ask the parser by object,
    // and a misspelt option fails to compile.
    QCommandLineParser parser;
    const QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Displays help.")};
    const QCommandLineOption port{QStringLiteral("port"),
        QStringLiteral("The reader's port (default %1): a serial device, socket://HOST:PORT "
                       "(raw TCP) or rfc2217://HOST:PORT (telnet, RFC 2217); tls://HOST:PORT and "
                       "rfc2217+tls://HOST:PORT for the same inside TLS. May be given more than once: "
                       "every port runs the script at the same time.").arg(ReaderPort::defaultName()),
        QStringLiteral("NAME")};
    const QCommandLineOption portsFile{QStringLiteral("ports"),
        QStringLiteral("Also run on each port named in FILE, one a line (# comments)."), QStringLiteral("FILE")};
    const QCommandLineOption script{QStringLiteral("script"),
        QStringLiteral("Read the script from FILE, whole, before anything is sent; also usable as "
                       "#!/usr/bin/q7265-send --script on an executable script's first line."),
        QStringLiteral("FILE")};
    const QCommandLineOption json{QStringLiteral("json"),
        QStringLiteral("Print one JSON object per exchange (JSON Lines) instead of the outcome line.")};
    const QCommandLineOption log{QStringLiteral("log"),
        QStringLiteral("Append each exchange to FILE as a JSON line."), QStringLiteral("FILE")};
    const QCommandLineOption listPorts{QStringLiteral("list-ports"),
        QStringLiteral("List the serial ports of this machine (with --json as JSON Lines) and exit.")};
    const QCommandLineOption verbose{QStringLiteral("verbose"),
        QStringLiteral("Write each frame sent and the bytes read, timestamped, to standard error.")};
    // The default shown is computed from ExchangeWaits, so the help follows when that value
    // changes.
    const QCommandLineOption gap{QStringLiteral("gap"),
        QStringLiteral("How long the line must have been quiet before each frame, in ms (default %1: 3.5 "
                       "characters at 9600 baud); bytes that arrive meanwhile are dropped and counted. "
                       "0 sends at once.").arg(gapText(ExchangeWaits{}.gap)),
        QStringLiteral("MS")};
    const QCommandLineOption repeat{QStringLiteral("repeat"),
        QStringLiteral("Run the whole script N times."), QStringLiteral("N")};
    const QCommandLineOption duration{QStringLiteral("duration"),
        QStringLiteral("Run the script again and again for S seconds; the running request finishes."),
        QStringLiteral("S")};
    const QCommandLineOption interval{QStringLiteral("interval"),
        QStringLiteral("Start two requests on one port at least MS apart."), QStringLiteral("MS")};
    const QCommandLineOption stopOnFail{QStringLiteral("stop-on-fail"),
        QStringLiteral("End the run at the first request that fails.")};
    const QCommandLineOption summary{QStringLiteral("summary"),
        QStringLiteral("At the end, per port and for all: requests, passed, failed, each outcome kind, "
                       "exchange times (min, median, 95th percentile, max); on standard error, or "
                       "with --json as records of kind summary.")};
    const QCommandLineOption junit{QStringLiteral("junit"),
        QStringLiteral("Write the run to FILE as JUnit XML: a testsuite per port, a testcase per request and round."),
        QStringLiteral("FILE")};
    // The default of 4 is written into the text by hand, unlike the one of --gap, so a change of
    // the default has to be made here too.
    const QCommandLineOption connectsPerHost{QStringLiteral("connects-per-host"),
        QStringLiteral("Let at most N connections to one network host be under way at once "
                       "(default 4); the other ports wait their turn to connect."),
        QStringLiteral("N")};
    // Brings a group of options of its own, which must be both added to the parser and listed in
    // single(). The files named are read back through filesFrom().
    const TlsOptions tls;
    const QCommandLineOption waitPort{QStringLiteral("wait-port"),
        QStringLiteral("Wait up to S seconds for a port to appear or its server to accept before the "
                       "first request, trying again every %1 ms.").arg(PortWait::interval.count()),
        QStringLiteral("S")};
    // Who and where: carried by every record, summary and report.
    const QCommandLineOption dut{QStringLiteral("dut"),
        QStringLiteral("The serial of the unit under test, or auto for the USB serial number of its port; "
                       "a ports file may give each port's in a second column."),
        QStringLiteral("SERIAL")};
    const QCommandLineOption station{QStringLiteral("station"),
        QStringLiteral("The test station's name, in every record and report and in --mqtt's topics "
                       "(default: the host name)."),
        QStringLiteral("NAME")};
    const QCommandLineOption operatorName{QStringLiteral("operator"), QStringLiteral("Who runs the test."),
                                          QStringLiteral("NAME")};
    const QCommandLineOption lot{QStringLiteral("lot"), QStringLiteral("The production lot."), QStringLiteral("NAME")};
    const QCommandLineOption slot{QStringLiteral("slot"), QStringLiteral("The fixture slot the unit is in."),
                                  QStringLiteral("N")};
    const QCommandLineOption marginalFails{QStringLiteral("marginal-fails"),
        QStringLiteral("A measured value in its marginal band fails the request (by default it passes, "
                       "counted as marginal).")};
    // Reports that production and CI systems read.
    const QCommandLineOption report{QStringLiteral("report"),
        QStringLiteral("Also write the run to FILE in FORMAT: junit (as --junit), tap (TAP 14), csv (a row per "
                       "exchange) or ocp (Open Compute diagnostic JSON lines). May be given more than once."),
        QStringLiteral("FORMAT:FILE")};
#ifdef Q7265_SITE
    // Present only in builds that define Q7265_SITE; the constructor and parseSendOptions have
    // matching blocks, and the three belong together.
    const SiteOptions site;
#endif

    Declared()
    {
        parser.setApplicationDescription(QString::fromUtf8(description));
        parser.addOption(help);
        parser.addVersionOption();
        parser.addOptions({port, portsFile, script, json, log, listPorts, verbose, gap, repeat, duration, interval,
                           stopOnFail, summary, junit, connectsPerHost});
        // The order of these calls is the order of the help, so the TLS options come just before
        // --wait-port.
        parser.addOptions(tls.options() << waitPort);
        parser.addOptions({dut, station, operatorName, lot, slot, marginalFails});
        parser.addOption(report);
#ifdef Q7265_SITE
        parser.addOptions(site.options());
#endif
        parser.addPositionalArgument(QStringLiteral("REQUEST"),
                                     QStringLiteral("Request as hex text, without start byte and LRC."),
                                     QStringLiteral("[REQUEST...]"));
    }

    // Those that take one value: a second is a mistake to name, not a
    // silent choice of the last.
    QList<QCommandLineOption> single() const
    {
        // --port and --report are left out because they may be repeated, and plain switches
        // because they have no value to lose. A new option that takes one value has to be added
        // here, or a repeated one goes unnoticed.
        return QList<QCommandLineOption>{portsFile, script,   log, gap,     repeat,       duration, interval, junit,
                                         connectsPerHost, waitPort, dut, station, operatorName, lot,  slot}
            + tls.options();
    }
};

using Mistake = std::optional<SendOptionsError>;

// The true marks a mistake in how the program was called; readPorts sets false where the resolver
// fails instead.
SendOptionsError usage(const QString &message)
{
    return {message, true};
}

// Names the option, the text given and what was wanted, as in "bad --slot: x: a slot number from 0
// was expected". The first name is the one shown, so an option with a short and a long name would
// appear under whichever was declared first.
QString bad(const QCommandLineParser &parser, const QCommandLineOption &option, const QString &expected)
{
    return QStringLiteral("bad --%1: %2: %3").arg(option.names().constFirst(), parser.value(option), expected);
}

// --port's names (advertised ones resolved first), then the ports file's;
// the default port when neither names one.
Mistake readPorts(const Declared &d, const AdvertisedPortResolver &resolve, SendOptions &o)
{
    const QCommandLineParser &parser = d.parser;
    QStringList portNames = parser.values(d.port);
    // The resolver may be empty, and then the names are used as typed. It works on the whole list
    // before the syntax check, so that check sees the names it leaves there.
    if (resolve) {
        if (const auto unknown = resolve(portNames))
            return SendOptionsError{*unknown, false};
    }
    for (const QString &name : portNames) {
        // A name has to parse before it enters o.ports, since the search for duplicates below uses
        // the parsed name without asking whether there is one.
        if (const PortNameCheck check = parsePortName(name); !check.name)
            return usage(QStringLiteral("bad --port: %1").arg(check.error));
        o.ports.append(name);
        // ports and units run in parallel: entry i of one belongs to entry i of the other. A port
        // from --port has no unit of its own, and the empty string keeps the places aligned.
        o.units.append(QString());
    }
    if (parser.isSet(d.portsFile)) {
        const PortsFile read = readPortsFile(parser.value(d.portsFile));
        if (read.error)
            return usage(*read.error);
        for (const PortsFileEntry &entry : read.entries) {
            o.ports.append(entry.port);
            o.units.append(entry.unit);
        }
        // A ports file without entries is an error only when --port named nothing either. It must
        // not fall through to the default port, which the user did not ask for.
        if (o.ports.isEmpty())
            return usage(QStringLiteral("--ports: no port in %1").arg(parser.value(d.portsFile)));
    }
    // Taken before the default is appended, as afterwards the list is never empty and the
    // difference would be lost.
    o.portChosen = !o.ports.isEmpty();
    if (!o.portChosen) {
        o.ports.append(ReaderPort::defaultName());
        o.units.append(QString());
    }
    // Covers the names from --port and from the ports file together. They are compared by
    // portIdentity()'s key, not by the text given, while the message shows that text.
    QSet<QString> seen;
    for (const QString &name : o.ports) {
        // The second would only find the port locked by the first.
        const QString key = portIdentity(*parsePortName(name).name);
        if (seen.contains(key))
            return usage(QStringLiteral("port %1 given twice").arg(name));
        seen.insert(key);
    }
    return std::nullopt;
}

// How the run goes: its pace, its length, its connections.
Mistake readPace(const Declared &d, SendOptions &o)
{
    // Each option that is not given leaves the field of SendOptions at its default. The checks go
    // from top to bottom, and the first bad value is the one reported.
    const QCommandLineParser &parser = d.parser;
    if (parser.isSet(d.gap)) {
        const auto value = readGap(parser.value(d.gap));
        if (!value)
            return usage(bad(parser, d.gap, QStringLiteral("a time in ms from 0 to 60000 was expected")));
        o.gap = *value;
    }
    if (parser.isSet(d.repeat)) {
        // 0 is refused here because that value is kept for --duration without --repeat, set below.
        const auto value = readCount(parser.value(d.repeat), 1);
        if (!value)
            return usage(bad(parser, d.repeat, QStringLiteral("a number of rounds from 1 was expected")));
        o.rounds = *value;
    }
    if (parser.isSet(d.duration)) {
        bool ok = false;
        const double seconds = parser.value(d.duration).toDouble(&ok);
        // 366 days, or 31622400 seconds. In milliseconds that is about 3.2e10, more than 32 bits
        // hold, hence the 64-bit rounding below.
        constexpr double longest = 366.0 * 24 * 3600;
        // Under a millisecond the run would be over before its first request.
        if (!ok || !(seconds >= 0.001 && seconds <= longest))
            return usage(bad(parser, d.duration, QStringLiteral("a time in seconds from 0.001 was expected")));
        o.duration = std::chrono::milliseconds(qRound64(seconds * 1000));
        // --duration alone takes the round count away by setting it to 0. When --repeat is given
        // too, its count stays beside the duration, in whichever order the two were written.
        if (!parser.isSet(d.repeat))
            o.rounds = 0;
    }
    if (parser.isSet(d.interval)) {
        // Whole milliseconds only, unlike --gap: "2.5" is refused. 0 is allowed.
        const auto value = readCount(parser.value(d.interval), 0);
        if (!value)
            return usage(bad(parser, d.interval, QStringLiteral("a time in ms was expected")));
        o.interval = std::chrono::milliseconds(*value);
    }
    if (parser.isSet(d.connectsPerHost)) {
        // At least 1, since a limit of 0 would leave no connection allowed to start.
        const auto value = readCount(parser.value(d.connectsPerHost), 1);
        if (!value)
            return usage(bad(parser, d.connectsPerHost, QStringLiteral("a number from 1 was expected")));
        o.connectsPerHost = *value;
    }
    if (parser.isSet(d.waitPort)) {
        // The range is checked inside readSeconds(), and the message repeats its limits, so the
        // two have to be changed together.
        const auto value = readSeconds(parser.value(d.waitPort));
        if (!value)
            return usage(bad(parser, d.waitPort, QStringLiteral("seconds from 0 to 86400 were expected")));
        o.waitPort = *value;
    }
    return std::nullopt;
}

// --junit FILE is short for --report junit:FILE; no two reports share a file.
Mistake readReports(const Declared &d, SendOptions &o)
{
    const QCommandLineParser &parser = d.parser;
    // Put in the same list as the --report entries, so that --junit out.xml with --report
    // tap:out.xml is caught by the check for shared files below.
    if (parser.isSet(d.junit))
        o.reports.push_back({QStringLiteral("junit"), parser.value(d.junit)});
    for (const QString &text : parser.values(d.report)) {
        QString error;
        const auto wanted = ReportSet::read(text, error);
        if (!wanted)
            return usage(QStringLiteral("bad --report: %1").arg(error));
        o.reports.push_back(*wanted);
    }
    QSet<QString> files;
    for (const ReportSet::Wanted &wanted : o.reports) {
        // Made absolute, so that in /tmp the names out.xml and /tmp/out.xml count as one file. The
        // file need not exist yet. Symbolic links are not followed, so two links to one file pass
        // as two.
        const QString file = QFileInfo(wanted.path).absoluteFilePath();
        if (files.contains(file))
            return usage(QStringLiteral("two reports to one file: %1").arg(wanted.path));
        files.insert(file);
    }
    return std::nullopt;
}

// Mostly text taken over as typed, "auto" for the unit included; only the slot is checked. An
// option that is not given leaves dut, operatorName and lot empty.
Mistake readWhoAndWhere(const Declared &d, SendOptions &o)
{
    const QCommandLineParser &parser = d.parser;
    o.dut = parser.value(d.dut);
    // Kept optional, so that a station that was not given can be told from one given as empty
    // text.
    o.station = parser.isSet(d.station) ? std::optional(parser.value(d.station)) : std::nullopt;
    o.operatorName = parser.value(d.operatorName);
    o.lot = parser.value(d.lot);
    if (parser.isSet(d.slot)) {
        const auto value = readCount(parser.value(d.slot), 0);
        if (!value)
            return usage(bad(parser, d.slot, QStringLiteral("a slot number from 0 was expected")));
        o.slot = *value;
    }
    return std::nullopt;
}

// A failed read carries no options at all, so a caller cannot go on with half-filled ones. Success
// is the reverse: options and an empty error.
SendOptionsRead failed(const SendOptionsError &error)
{
    return {std::nullopt, error};
}

}

// The order of the steps matters: help and version come before the checks on values, so --help
// --gap x still shows the help, while an unknown option fails in the parser before either is
// looked at.
SendOptionsRead parseSendOptions(const QStringList &arguments, const AdvertisedPortResolver &resolve)
{
    Declared d;
    QCommandLineParser &parser = d.parser;
    // parse() only records what was given. Unlike process(), it neither prints nor exits, so help,
    // version and errors all go back to the caller as values.
    if (!parser.parse(arguments))
        return failed(usage(parser.errorText()));
    SendOptions o;
    o.json = parser.isSet(d.json);
    if (parser.isSet(d.help)) {
        o.action = SendOptions::Action::Help;
        return {o, {}};
    }
    // Asked for by name, because addVersionOption() declares the option inside the parser and no
    // member here stands for it.
    if (parser.isSet(QStringLiteral("version"))) {
        o.action = SendOptions::Action::Version;
        return {o, {}};
    }
    // values() has an entry for each time the option was given, so --gap 3 --gap 4 counts 2 and
    // stops here, before anything below reads a value.
    for (const QCommandLineOption &option : d.single()) {
        if (parser.values(option).size() > 1)
            return failed(usage(QStringLiteral("--%1 given more than once").arg(option.names().constFirst())));
    }
#ifdef Q7265_SITE
    o.site = d.site.requestFrom(parser);
#endif
    o.requests = parser.positionalArguments();
    // Returns before ports, pace and reports are read, so mistakes in those go unmentioned with
    // --list-ports. The json flag was set earlier and reaches the listing.
    if (parser.isSet(d.listPorts)) {
        if (!o.requests.isEmpty() || parser.isSet(d.script))
            return failed(usage(QStringLiteral("--list-ports sends nothing: give it no request or script")));
        o.action = SendOptions::Action::ListPorts;
        return {o, {}};
    }
    // Requests and a script exclude each other. With neither, both fields stay empty, the case in
    // which the help promises to read standard input.
    if (parser.isSet(d.script)) {
        if (!o.requests.isEmpty())
            return failed(usage(QStringLiteral("give requests or --script, not both")));
        o.scriptPath = parser.value(d.script);
    }
    if (const Mistake mistake = readPorts(d, resolve, o))
        return failed(*mistake);
    if (const Mistake mistake = readPace(d, o))
        return failed(*mistake);
    o.tlsFiles = d.tls.filesFrom(parser);
    // The files are loaded only if a TLS option was given; otherwise o.tls keeps its default.
    // Loading them now makes a bad file a usage error, found before a port is opened.
    if (d.tls.anyGiven(parser)) {
        const TlsLoad load = loadTlsFiles(o.tlsFiles);
        if (load.error)
            return failed(usage(*load.error));
        o.tls = load.configuration;
    }
    // Only a hint, not a mistake: requests of one byte each are allowed, so the parse goes on and
    // the text is handed over with the options.
    o.quotingHint = quotingHint(o.requests);
    // An absent value means no --log, which an empty path could not tell apart from --log with an
    // empty name.
    o.logPath = parser.isSet(d.log) ? std::optional(parser.value(d.log)) : std::nullopt;
    o.verbose = parser.isSet(d.verbose);
    o.stopOnFail = parser.isSet(d.stopOnFail);
    o.marginalFails = parser.isSet(d.marginalFails);
    o.summary = parser.isSet(d.summary);
    if (const Mistake mistake = readReports(d, o))
        return failed(*mistake);
    if (const Mistake mistake = readWhoAndWhere(d, o))
        return failed(*mistake);
    return {o, {}};
}

QString sendHelpText()
{
    // A fresh Declared that parses nothing is enough, as the help depends on the declared options
    // alone. The examples are plain ASCII, which fromLatin1() reads correctly; other characters
    // there would need fromUtf8(), as the description has.
    const Declared d;
    return d.parser.helpText() + QString::fromLatin1(examples);
}
