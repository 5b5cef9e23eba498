/*
 * Defines the command-line options for a site's broker, metrics and mDNS ports, and collects what
 * was given for them into a SiteRequest. The options from options() have to be in the parser
 * before it parses; requestFrom() then reads that parser. Values are passed on as text and
 * unchecked, so a bad number goes unnoticed here.
 */
#include "siteoptions.h"

#include <QCommandLineParser>

// The help takes its defaults from SiteRequest's constants, so it reads 100000 records and 5
// seconds and changes with them. network has no value name, which makes it a plain flag; the
// others each take a value.
SiteOptions::SiteOptions()
    : mqtt(QStringLiteral("mqtt"),
           QStringLiteral("Publish each record with QoS 1 to PREFIX/STATION/PORT/record on the broker at URL "
                          "(mqtt://HOST[:PORT]/PREFIX, or mqtts:// with --ca, --cert and --key), with a retained "
                          "PREFIX/STATION/status and the summary to PREFIX/STATION/summary at the end. Records "
                          "wait in a spool on disk until the broker has them."),
           QStringLiteral("URL")),
      credentials(QStringLiteral("mqtt-credentials"),
                  QStringLiteral("The broker's user name and password: FILE holds the name on its first line and "
                                 "the password on its second."),
                  QStringLiteral("FILE")),
      station(QStringLiteral("station"),
              QStringLiteral("This station's name in the topics (default: the host name)."), QStringLiteral("NAME")),
      spoolSize(QStringLiteral("mqtt-spool"),
                QStringLiteral("Keep at most N records for the broker on disk (default %1).").arg(SiteRequest::defaultSpoolSize),
                QStringLiteral("N")),
      linger(QStringLiteral("mqtt-linger"),
             QStringLiteral("At the end, wait up to S seconds for the broker to take what is left (default %1); "
                            "the rest waits in the spool for the next run.").arg(SiteRequest::defaultLinger.count()),
             QStringLiteral("S")),
      metricsFile(QStringLiteral("metrics-file"),
                  QStringLiteral("Write each port's health to FILE in Prometheus's text format as the run goes "
                                 "on (write and rename, for the node exporter's textfile collector)."),
                  QStringLiteral("FILE")),
      metricsListen(QStringLiteral("metrics-listen"),
                    QStringLiteral("Serve the same at http://ADDRESS/metrics while the run goes on: PORT (on "
                                   "127.0.0.1), ADDRESS:PORT or [ADDRESS]:PORT; port 0 picks a free one and says which."),
                    QStringLiteral("ADDRESS")),
      network(QStringLiteral("network"),
              QStringLiteral("With --list-ports, also the ports that ser2net advertises by mDNS (through Avahi), "
                             "each as the URL to open it by; mdns://NAME opens one by its advertised name."))
{
}

// --station is the program's own (it names the station in every record
// and report too); `station` reads it for the topics.
QList<QCommandLineOption> SiteOptions::options() const
{
    return {mqtt, credentials, spoolSize, linger, metricsFile, metricsListen, network};
}

namespace {

// Keeps unset and empty apart: an option not given is nullopt, one given an empty value is an
// empty string. When an option is given more than once, the parser's value() is the last one.
std::optional<QString> valueOf(const QCommandLineParser &parser, const QCommandLineOption &option)
{
    return parser.isSet(option) ? std::optional(parser.value(option)) : std::nullopt;
}

}

SiteRequest SiteOptions::requestFrom(const QCommandLineParser &parser) const
{
    SiteRequest request;
    request.mqtt = valueOf(parser, mqtt);
    request.credentials = valueOf(parser, credentials);
    // The parser looks an option up by its name, so this finds what was given to the program's own
    // --station, even though options() leaves this object out.
    request.station = valueOf(parser, station);
    request.spoolSize = valueOf(parser, spoolSize);
    request.linger = valueOf(parser, linger);
    request.metricsFile = valueOf(parser, metricsFile);
    request.metricsListen = valueOf(parser, metricsListen);
    request.network = parser.isSet(network);
    return request;
}
