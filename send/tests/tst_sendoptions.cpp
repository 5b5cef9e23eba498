// q7265-send's command line read into one value: each option, the defaults,
// and each usage error in the words the program says it in.

#include "readerport.h"
#include "sendoptions.h"

#include <QTest>

using namespace std::chrono_literals;

// Test tables keep their cells as QVariant, so the type has to be known to Qt's meta-type system
// before it can be a column. The macro must stand outside any namespace.
Q_DECLARE_METATYPE(SendOptions)

namespace {

// TEST_DATA has to be a string literal, since it is joined to the one beside it at compile time.
// An empty name gives the folder with its closing slash, which the error tests use to fill in
// their messages.
QString dataFile(const QString &name)
{
    return QStringLiteral(TEST_DATA "/data/") + name;
}

// Builds the arguments as a program receives them, its own name first. An argument that begins
// with @ names a file in the data folder: @rack.ports becomes the folder's path followed by
// rack.ports.
QStringList commandLine(const QStringList &arguments)
{
    QStringList line{QStringLiteral("q7265-send")};
    for (const QString &argument : arguments)
        line.append(argument.startsWith(u'@') ? dataFile(argument.sliced(1)) : argument);
    return line;
}

// The options of a plain run of one request, changed by `change`.
SendOptions requestWith(const std::function<void(SendOptions &)> &change = {})
{
    // Starts from the type's own defaults and sets only what a run always needs, so a row has to
    // name just the fields its option changes.
    SendOptions options;
    options.requests = {QStringLiteral("0800030140")};
    options.ports = {ReaderPort::defaultName()};
    // Units run parallel to ports: one entry for each port, empty where no unit is known.
    options.units = {QString()};
    // Calling an empty std::function throws, so a row without a change is let through here. The
    // change runs last and can override what was set above.
    if (change)
        change(options);
    return options;
}

// The same plain run with ports named by the user. It differs from requestWith in the ports, in as
// many empty units, and in portChosen being true.
SendOptions on(const QStringList &ports, const std::function<void(SendOptions &)> &change = {})
{
    // The lambda holds references to this function's arguments. That works because requestWith
    // calls it before it returns.
    return requestWith([&](SendOptions &o) {
        o.ports = ports;
        o.units = QStringList(ports.size(), QString());
        o.portChosen = true;
        // Runs after the units were sized to the ports, so a row can put real serial numbers in
        // their place.
        if (change)
            change(o);
    });
}

// What a failed comparison shows: the fields tests most often tell apart.
QByteArray shown(const SendOptions &o)
{
    // The three lists go in with one call of arg, so a percent sign inside one list is not taken
    // as the place for the next. Only these fields are printed: when another one differs, the two
    // lines of the failure look the same.
    return QStringLiteral("action %1, requests [%2], ports [%3], units [%4], rounds %5, gap %6 us")
        .arg(int(o.action))
        .arg(o.requests.join(u','), o.ports.join(u','), o.units.join(u','))
        .arg(o.rounds)
        .arg(o.gap.count())
        .toUtf8();
}

}

class SendOptionsTest : public QObject
{
    Q_OBJECT

private slots:
    void options_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<SendOptions>("expected");
        using Action = SendOptions::Action;

        // Pins the default gap to its number, 3646 us. The other rows without --gap take the gap
        // from the type's own default, so that has to be the same value.
        QTest::newRow("defaults: the default port, not chosen, one round, the gap of 3.5 characters")
            << QStringList{"0800030140"} << requestWith([](SendOptions &o) { o.gap = 3646us; });
        // Leaving both the requests and the script path empty is how the options say that requests
        // come from standard input.
        QTest::newRow("no request and no script: from standard input")
            << QStringList{} << requestWith([](SendOptions &o) { o.requests.clear(); });
        // The gap of x would be a mistake in a normal run. Help is answered before it is looked
        // at, and the ports are not filled in, so the expected value is a bare SendOptions.
        QTest::newRow("--help") << QStringList{"--help", "--gap", "x"}
                                << [] { SendOptions o; o.action = Action::Help; return o; }();
        QTest::newRow("--version") << QStringList{"--version"}
                                   << [] { SendOptions o; o.action = Action::Version; return o; }();
        // As with help, the default port is not filled in here.
        QTest::newRow("--list-ports --json") << QStringList{"--list-ports", "--json"} << [] {
            SendOptions o;
            o.action = Action::ListPorts;
            o.json = true;
            return o;
        }();
        QTest::newRow("--port twice: both, in order")
            << QStringList{"--port", "socket://127.0.0.1:4001", "--port", "/dev/null", "0800030140"}
            << on({"socket://127.0.0.1:4001", "/dev/null"});
        // The ports file comes first on the command line, yet /dev/null from --port leads the
        // list. The units follow the same order, so the file's serial number lands in the second
        // place.
        QTest::newRow("--ports: the file's ports after --port's, each with its unit")
            << QStringList{"--ports", "@rack.ports", "--port", "/dev/null", "0800030140"}
            << on({"/dev/null", "socket://127.0.0.1:4001", "socket://127.0.0.1:4002"},
                  [](SendOptions &o) { o.units = {"", "SN-0001", ""}; });
        QTest::newRow("--script") << QStringList{"--script", "check.q7265"} << requestWith([](SendOptions &o) {
            o.requests.clear();
            o.scriptPath = "check.q7265";
        });
        // 1.2345 ms is 1234.5 us, and the half is rounded up to 1235.
        QTest::newRow("--gap in ms, to the microsecond")
            << QStringList{"--gap", "1.2345", "0800030140"} << requestWith([](SendOptions &o) { o.gap = 1235us; });
        // Zero is a real value, not a sign for the default.
        QTest::newRow("--gap 0: at once")
            << QStringList{"--gap", "0", "0800030140"} << requestWith([](SendOptions &o) { o.gap = 0us; });
        QTest::newRow("--repeat") << QStringList{"--repeat", "3", "0800030140"}
                                  << requestWith([](SendOptions &o) { o.rounds = 3; });
        // Rounds of 0 mean no limit by count, so the 2500 ms alone end the run.
        QTest::newRow("--duration alone: as many rounds as fit")
            << QStringList{"--duration", "2.5", "0800030140"} << requestWith([](SendOptions &o) {
                   o.duration = 2500ms;
                   o.rounds = 0;
               });
        // With both given, both limits are kept and rounds does not drop to 0.
        QTest::newRow("--duration with --repeat: the rounds stay")
            << QStringList{"--duration", "1", "--repeat", "2", "0800030140"} << requestWith([](SendOptions &o) {
                   o.duration = 1000ms;
                   o.rounds = 2;
               });
        QTest::newRow("--interval") << QStringList{"--interval", "250", "0800030140"}
                                    << requestWith([](SendOptions &o) { o.interval = 250ms; });
        QTest::newRow("--connects-per-host") << QStringList{"--connects-per-host", "1", "0800030140"}
                                             << requestWith([](SendOptions &o) { o.connectsPerHost = 1; });
        // This option takes seconds where --interval takes milliseconds: 2.5 becomes 2500 ms.
        QTest::newRow("--wait-port in seconds") << QStringList{"--wait-port", "2.5", "0800030140"}
                                                << requestWith([](SendOptions &o) { o.waitPort = 2500ms; });
        QTest::newRow("switches: --json --verbose --stop-on-fail --summary --marginal-fails")
            << QStringList{"--json", "--verbose", "--stop-on-fail", "--summary", "--marginal-fails", "0800030140"}
            << requestWith([](SendOptions &o) {
                   o.json = o.verbose = o.stopOnFail = o.summary = o.marginalFails = true;
               });
        QTest::newRow("--log") << QStringList{"--log", "x.jsonl", "0800030140"}
                               << requestWith([](SendOptions &o) { o.logPath = "x.jsonl"; });
        // The JUnit report moves to the front although it was given second. The other two keep
        // their order.
        QTest::newRow("--junit first, then each --report in order")
            << QStringList{"--report", "tap:r.tap", "--junit", "r.xml", "--report", "csv:r.csv", "0800030140"}
            << requestWith([](SendOptions &o) {
                   o.reports = {{"junit", "r.xml"}, {"tap", "r.tap"}, {"csv", "r.csv"}};
               });
        QTest::newRow("who and where")
            << QStringList{"--dut", "auto", "--station", "bench-7", "--operator", "ana", "--lot", "L-4", "--slot", "3",
                           "0800030140"}
            << requestWith([](SendOptions &o) {
                   o.dut = "auto";
                   o.station = "bench-7";
                   o.operatorName = "ana";
                   o.lot = "L-4";
                   o.slot = 3;
#ifdef Q7265_SITE
                   // The site member exists only in builds with Q7265_SITE, so each use of it has
                   // to stand inside the same condition.
                   o.site.station = "bench-7";  // named in the broker's topics too
#endif
               });
#ifdef Q7265_SITE
        // These values stay text here. A spool size of many is accepted by this step, since it is
        // judged only when the site is set up.
        QTest::newRow("the site's options as given, read where the site is set up")
            << QStringList{"--mqtt", "mqtt://broker/q7265", "--mqtt-spool", "many", "--metrics-listen", "0", "0800030140"}
            << requestWith([](SendOptions &o) {
                   o.site.mqtt = "mqtt://broker/q7265";
                   o.site.spoolSize = "many";
                   o.site.metricsListen = "0";
               });
        QTest::newRow("--list-ports --network")
            << QStringList{"--list-ports", "--network"} << [] {
                   SendOptions o;
                   o.action = SendOptions::Action::ListPorts;
                   o.site.network = true;
                   return o;
               }();
#endif
        // An empty file name counts as not given, so the result has to equal a run without any TLS
        // option.
        QTest::newRow("TLS files named but none loaded when all are empty")
            << QStringList{"--ca", "", "0800030140"} << requestWith();
        // The hint is no error: the five requests are still there to be sent. It repeats the
        // arguments as typed, so 0x40 keeps its prefix.
        QTest::newRow("byte pairs given apart: the hint to quote them")
            << QStringList{"08", "00", "03", "01", "0x40"} << requestWith([](SendOptions &o) {
                   o.requests = {"08", "00", "03", "01", "0x40"};
                   o.quotingHint = "each argument is a request of its own: these are 5 requests of one byte; "
                                   "for one request of these bytes, quote them: '08 00 03 01 0x40'";
               });
        QTest::newRow("two requests of more than a byte: no hint")
            << QStringList{"0800030140", "0800"} << requestWith([](SendOptions &o) { o.requests.append("0800"); });
    }

    void options()
    {
        QFETCH(QStringList, arguments);
        QFETCH(SendOptions, expected);
        const SendOptionsRead read = parseSendOptions(commandLine(arguments));
        // The text for a failure may be built even when the check passes, so it must not look into
        // an error that is absent.
        QVERIFY2(!read.error, qPrintable(read.error ? read.error->message : QString()));
        QVERIFY(read.options);
        // Compares whole values, so an option that also changes some other field is noticed. The
        // text shows both sides in short form.
        QVERIFY2(*read.options == expected, shown(*read.options) + "\n   expected " + shown(expected));
    }

    // Each row runs with one good request added at the end, which is what makes --list-ports with
    // only a script, or a lone bad option, a full command line.
    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");  // @ stands for the data folder
        QTest::newRow("an option unknown") << QStringList{"--no-such-option"} << "Unknown option 'no-such-option'.";
        QTest::newRow("one value given twice") << QStringList{"--lot", "a", "--lot", "b"} << "--lot given more than once";
        QTest::newRow("a TLS file given twice") << QStringList{"--key", "a", "--key", "b"} << "--key given more than once";
        QTest::newRow("--list-ports with a request")
            << QStringList{"--list-ports", "0800030140"} << "--list-ports sends nothing: give it no request or script";
        QTest::newRow("--list-ports with a script")
            << QStringList{"--list-ports", "--script", "s"} << "--list-ports sends nothing: give it no request or script";
        QTest::newRow("a script and requests") << QStringList{"--script", "s", "0800030140"}
                                               << "give requests or --script, not both";
        QTest::newRow("a bad port name") << QStringList{"--port", "socket://localhost"}
                                         << "bad --port: socket://localhost: no port number after the host";
        QTest::newRow("a ports file with a bad line")
            << QStringList{"--ports", "@bad.ports"} << "@bad.ports: line 2: more than a port and its unit's serial";
        QTest::newRow("a ports file that is not there")
            << QStringList{"--ports", "@missing.ports"} << "cannot read the ports file @missing.ports: No such file or directory";
        QTest::newRow("a ports file with no port") << QStringList{"--ports", "@empty.ports"}
                                                   << "--ports: no port in @empty.ports";
        // The ports file holds the same address. Duplicates are therefore looked for after the
        // ports from both sources were put together.
        QTest::newRow("a port twice, once through the ports file")
            << QStringList{"--port", "socket://127.0.0.1:4002", "--ports", "@rack.ports"}
            << "port socket://127.0.0.1:4002 given twice";
        // One above the largest gap allowed, 60000 ms.
        QTest::newRow("a gap past a minute") << QStringList{"--gap", "60001"}
                                             << "bad --gap: 60001: a time in ms from 0 to 60000 was expected";
        QTest::newRow("no rounds") << QStringList{"--repeat", "0"} << "bad --repeat: 0: a number of rounds from 1 was expected";
        // 0.0004 s is 0.4 ms, which would round to no time at all.
        QTest::newRow("a duration under a millisecond")
            << QStringList{"--duration", "0.0004"} << "bad --duration: 0.0004: a time in seconds from 0.001 was expected";
        // 366 days of 86400 seconds are 31622400, so this is one second too many.
        QTest::newRow("a duration past a leap year")
            << QStringList{"--duration", "31622401"} << "bad --duration: 31622401: a time in seconds from 0.001 was expected";
        QTest::newRow("a negative interval") << QStringList{"--interval", "-1"} << "bad --interval: -1: a time in ms was expected";
        QTest::newRow("no connection at a time")
            << QStringList{"--connects-per-host", "0"} << "bad --connects-per-host: 0: a number from 1 was expected";
        // A day has 86400 seconds, which is still allowed. This is one more.
        QTest::newRow("a wait past a day")
            << QStringList{"--wait-port", "86401"} << "bad --wait-port: 86401: seconds from 0 to 86400 were expected";
        QTest::newRow("a client certificate without its key")
            << QStringList{"--cert", "client.crt"} << "a client certificate needs both --cert and --key";
        QTest::newRow("a CA file that is not there")
            << QStringList{"--ca", "@missing.crt"} << "cannot read the CA file (--ca) @missing.crt: No such file or directory";
        QTest::newRow("a report in no known format")
            << QStringList{"--report", "xml:r.xml"}
            << "bad --report: xml:r.xml: FORMAT:FILE was expected, FORMAT one of junit, tap, csv, ocp";
        // The two names differ as text but lead to the same file. The message shows the second
        // name as it was given.
        QTest::newRow("two reports to one file")
            << QStringList{"--junit", "r.out", "--report", "tap:./r.out"} << "two reports to one file: ./r.out";
        QTest::newRow("a slot that is no number") << QStringList{"--slot", "A3"}
                                                  << "bad --slot: A3: a slot number from 0 was expected";
        // The first mistake is the one said, in the order the options are read.
        QTest::newRow("a bad port before a bad gap")
            << QStringList{"--gap", "x", "--port", ""} << "bad --port: the port name is empty";
    }

    void usageErrors()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        // The @ in the expected text becomes the data folder, matching what commandLine did to the
        // arguments.
        message.replace(u'@', dataFile(QString()));
        const SendOptionsRead read = parseSendOptions(commandLine(arguments + QStringList{"0800030140"}));
        // A reading gives options or an error, not both.
        QVERIFY(!read.options);
        QVERIFY(read.error);
        QCOMPARE(read.error->message, message);
        // Marks the error as a mistake in the command line, unlike a port name that could not be
        // resolved, where this is false.
        QVERIFY(read.error->usage);
    }

    // mdns:// names are resolved before any port name is checked; a name
    // that cannot be is no usage error, and nothing is read past it.
    void advertisedPorts_data()
    {
        QTest::addColumn<QStringList>("ports");
        QTest::addColumn<QStringList>("resolved");  // empty: the resolver's error
        QTest::newRow("resolved, then checked as any name")
            << QStringList{"mdns://bench", "/dev/null"} << QStringList{"socket://127.0.0.1:4001", "/dev/null"};
        QTest::newRow("not found") << QStringList{"mdns://nowhere"} << QStringList{};
    }

    void advertisedPorts()
    {
        QFETCH(QStringList, ports);
        QFETCH(QStringList, resolved);
        QStringList arguments;
        // The stream operator appends two entries, so each name gets a --port of its own.
        for (const QString &port : ports)
            arguments << "--port" << port;
        // Plays the part of the network lookup. It rewrites the names in place and gives back
        // nothing, or stops at the first name it cannot resolve and returns the reason.
        const auto resolve = [](QStringList &names) -> std::optional<QString> {
            for (QString &name : names) {
                if (name == u"mdns://bench")
                    name = QStringLiteral("socket://127.0.0.1:4001");
                else if (name.startsWith(u"mdns://"))
                    return QStringLiteral("no port advertised as %1").arg(name);
            }
            return std::nullopt;
        };
        // The bad gap is put in on purpose, to show what is read when. If the names resolve, the
        // complaint is about the gap. If they do not, the lookup's error comes first and the gap
        // is not mentioned.
        const SendOptionsRead read = parseSendOptions(commandLine(arguments + QStringList{"--gap", "x", "0800030140"}), resolve);
        QVERIFY(read.error);
        if (resolved.isEmpty()) {
            QCOMPARE(*read.error, (SendOptionsError{"no port advertised as mdns://nowhere", false}));
            // Without resolved ports there are no options to compare, so the row ends here.
            return;
        }
        QCOMPARE(read.error->message, QStringLiteral("bad --gap: x: a time in ms from 0 to 60000 was expected"));
        // The same command line without the bad gap, to see that the resolved names end up in the
        // options in the order given.
        const SendOptionsRead good = parseSendOptions(commandLine(arguments + QStringList{"0800030140"}), resolve);
        QVERIFY(good.options);
        QCOMPARE(good.options->ports, resolved);
    }
};

QTEST_GUILESS_MAIN(SendOptionsTest)
#include "tst_sendoptions.moc"
