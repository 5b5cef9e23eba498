/*
 * Carries a run's records to an MQTT broker and its health to a metrics file or HTTP page. The
 * calls come in this order: setUp() checks the options and opens what they need, attach() links it
 * to the run, take() receives the records, and finish() sends the summary and leads to the
 * finished signal. Records pass through m_unspooled into the spool on disk that the publisher
 * works from, while metrics gather in m_metrics and are written from a timer. The mDNS helpers for
 * port names stand apart from this.
 */
#include "siteoutputs.h"

#include "advertisedports.h"
#include "healthmetrics.h"
#include "sendrun.h"
#include "serialports.h"
#include "sitemodule.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QSysInfo>
#include <QUuid>

#include <algorithm>
#include <utility>
#include <cstdio>

namespace {

constexpr qint64 defaultSpoolSize = 100'000;
constexpr auto defaultLinger = std::chrono::seconds(5);
// However short the rounds, the file is written at most this often: a
// scrape or the textfile collector reads it no more often than that.
constexpr auto metricsEvery = std::chrono::seconds(1);

// XDG_STATE_HOME counts only when it is an absolute path; unset, empty or relative, it gives way
// to .local/state in the home folder.
QString stateFolder()
{
    const QString state = qEnvironmentVariable("XDG_STATE_HOME");
    return QDir::isAbsolutePath(state) ? state : QDir::homePath() + QStringLiteral("/.local/state");
}

}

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
                QStringLiteral("Keep at most N records for the broker on disk (default %1).").arg(defaultSpoolSize),
                QStringLiteral("N")),
      linger(QStringLiteral("mqtt-linger"),
             QStringLiteral("At the end, wait up to S seconds for the broker to take what is left (default %1); "
                            "the rest waits in the spool for the next run.").arg(defaultLinger.count()),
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

// Long enough for the daemon to hear from every host on the link.
constexpr auto browseWithin = std::chrono::seconds(2);

}

QList<PortEntry> networkPortEntries()
{
    const AdvertisedPorts found = browseAdvertisedPorts(browseWithin);
    if (found.unavailable) {
        std::fprintf(stderr, "q7265-send: %s\n", qPrintable(*found.unavailable));
        return {};
    }
    QList<PortEntry> entries;
    for (const AdvertisedPort &port : found.ports)
        entries.append(portEntry(port));
    return entries;
}

std::optional<QString> resolveAdvertisedPorts(QStringList &ports)
{
    if (std::none_of(ports.cbegin(), ports.cend(), isAdvertisedPortName))
        return std::nullopt;
    const AdvertisedPorts found = browseAdvertisedPorts(browseWithin);
    for (QString &name : ports) {
        if (!isAdvertisedPortName(name))
            continue;
        const AdvertisedPortLookup lookup = lookUpAdvertisedPort(name, found);
        if (!lookup.url)
            return lookup.error;
        name = *lookup.url;
    }
    return std::nullopt;
}

SiteOutputs::SiteOutputs()
{
    // Single shot, so a burst of records or link changes leads to one write: they start the timer
    // only when it is not already running.
    m_metricsTimer.setSingleShot(true);
    connect(&m_metricsTimer, &QTimer::timeout, this, &SiteOutputs::writeMetrics);
}

SiteOutputs::~SiteOutputs() = default;

// Returns the reason when something is wrong, nullopt when all is ready. Metrics are set up first
// and work without --mqtt; in that case this returns early and m_publisher stays null, which the
// later methods test to know whether there is a broker.
std::optional<QString> SiteOutputs::setUp(const QCommandLineParser &parser, const SiteOptions &options,
                                          const TlsFiles &tls)
{
    for (const QCommandLineOption &brokerOnly : {options.credentials, options.spoolSize, options.linger}) {
        if (parser.isSet(brokerOnly) && !parser.isSet(options.mqtt))
            return QStringLiteral("--%1 is for --mqtt").arg(brokerOnly.names().constFirst());
    }
    // Has to exist before the server, whose callback reads it. The file and the server share this
    // one object and so show the same figures.
    if (parser.isSet(options.metricsFile) || parser.isSet(options.metricsListen))
        m_metrics = std::make_unique<HealthMetrics>();
    if (parser.isSet(options.metricsFile))
        m_metricsPath = parser.value(options.metricsFile);
    if (parser.isSet(options.metricsListen)) {
        QString why;
        const SiteModuleFunctions *module = SiteModule::functions(why);
        if (!module)
            return QStringLiteral("cannot serve the metrics at %1: %2").arg(parser.value(options.metricsListen), why);
        m_server = module->serveMetrics(parser.value(options.metricsListen), [this] { return m_metrics->text(); }, why);
        if (!m_server)
            return why;
        if (const std::optional<QString> url = m_server->chosenUrl()) {
            std::fprintf(stderr, "q7265-send: metrics at %s\n", qPrintable(*url));
            std::fflush(stderr);
        }
    }
    if (!parser.isSet(options.mqtt))
        return std::nullopt;

    const MqttTargetCheck check = parseMqttTarget(parser.value(options.mqtt));
    if (!check.target)
        return QStringLiteral("bad --mqtt: %1").arg(check.error);
    m_target = check.target;
    MqttPublisher::Settings settings;
    settings.target = *m_target;
    if (parser.isSet(options.credentials)) {
        const MqttCredentialsCheck credentials = readMqttCredentials(parser.value(options.credentials));
        if (!credentials.credentials)
            return credentials.error;
        settings.credentials = credentials.credentials;
    }
    if (m_target->tls)
        settings.tls = tls;
    const QString station = parser.isSet(options.station) ? parser.value(options.station) : QSysInfo::machineHostName();
    if (station.isEmpty())
        return QStringLiteral("bad --station: a name was expected");
    qint64 spoolSize = defaultSpoolSize;
    if (parser.isSet(options.spoolSize)) {
        bool ok = false;
        spoolSize = parser.value(options.spoolSize).toLongLong(&ok);
        if (!ok || spoolSize < 1)
            return QStringLiteral("bad --mqtt-spool: %1: a number of records from 1 was expected")
                .arg(parser.value(options.spoolSize));
    }
    m_linger = defaultLinger;
    if (parser.isSet(options.linger)) {
        bool ok = false;
        const double seconds = parser.value(options.linger).toDouble(&ok);
        if (!ok || !(seconds >= 0 && seconds <= 3600))
            return QStringLiteral("bad --mqtt-linger: %1: seconds from 0 to 3600 were expected")
                .arg(parser.value(options.linger));
        // Fractions are kept to the millisecond: 2.5 becomes 2500 ms.
        m_linger = std::chrono::milliseconds(qRound64(seconds * 1000));
    }
    m_topicRoot = m_target->prefix + u'/' + topicLevel(station);
    // One spool for each broker, prefix and station: what a run leaves is
    // sent by the next run that sends there.
    const QString folder = QStringLiteral("%1/q7265/spool/%2%3")
                               .arg(stateFolder(), topicLevel(m_target->hostAndPort()), topicLevel(u'/' + m_topicRoot));
    if (const auto error = m_spool.open(folder, spoolSize))
        return *error;
    // The process number keeps two runs at one station apart: an MQTT broker drops the older
    // connection when another client comes with the same ID.
    settings.clientId = QStringLiteral("q7265-send-%1-%2").arg(topicLevel(station), QString::number(QCoreApplication::applicationPid()));
    settings.statusTopic = m_topicRoot + QStringLiteral("/status");
    QString why;
    const SiteModuleFunctions *module = SiteModule::functions(why);
    if (!module)
        return QStringLiteral("cannot send to the broker: %1").arg(why);
    BrokerEvents events;
    events.problem = [this](const QString &line) {
        // Before attach() there is no output to write to, and the line is dropped.
        if (m_output)
            m_output->diagnostic(line);
    };
    events.finished = [this] { onPublisherFinished(); };
    m_publisher = module->publisher(settings, m_spool, std::move(events));
    return m_publisher->setUp();
}

// Keeps plain pointers, so output and run have to stay alive while this object uses them. The
// publisher starts last, once m_output is there to take its problems.
void SiteOutputs::attach(RunOutput &output, const SendRun &run)
{
    m_output = &output;
    m_run = &run;
    // Without a broker or metrics no record is wanted here, and none is
    // then made: a record in JSON costs each exchange more than its frame.
    if (m_metrics || m_publisher)
        output.addListener(this);
    if (m_metrics) {
        for (const auto &port : run.ports()) {
            const QString name = port->portName();
            // Each port is entered as closed at the start, so one that never opens is reported to
            // the metrics as well.
            m_metrics->linkState(name, ReaderExchange::LinkState::Closed);
            connect(&port->exchange(), &ReaderExchange::linkStateChanged, this,
                    [this, name](ReaderExchange::LinkState state) {
                        m_metrics->linkState(name, state);
                        // A write already waiting takes this change along, since the text is made
                        // only when the timer fires.
                        if (!m_metricsTimer.isActive())
                            m_metricsTimer.start(0);
                    });
        }
        if (!m_metricsPath.isEmpty())
            writeMetrics();
    }
    if (m_publisher)
        m_publisher->start();
}

void SiteOutputs::take(const QJsonObject &record)
{
    if (m_metrics) {
        m_metrics->take(record);
        if (!m_metricsPath.isEmpty() && !m_metricsTimer.isActive()) {
            // Waits out what is left of the second: 300 ms after the last write the timer gets 700
            // ms, after 1500 ms it gets 0. A clock not yet started counts as 0 ms and gives the
            // full second.
            const auto since = std::chrono::milliseconds(m_sinceWritten.isValid() ? m_sinceWritten.elapsed() : 0);
            m_metricsTimer.start(since >= metricsEvery ? std::chrono::milliseconds(0)
                                                       : std::chrono::duration_cast<std::chrono::milliseconds>(metricsEvery) - since);
        }
    }
    // Summary records stop here because finish() gathers them itself and sends them as one
    // message.
    if (!m_publisher || record.value(QStringLiteral("kind")).toString() == u"summary")
        return;
    // Spooled at the next turn of the event loop: by then the port's next
    // exchange has started its quiet gap, which the writing then fits in,
    // rather than coming before it and delaying the next frame.
    m_unspooled.append(record);
    // Only the first record queues the call; those that follow before it runs go out with it.
    if (m_unspooled.size() == 1)
        QMetaObject::invokeMethod(this, &SiteOutputs::spoolWaiting, Qt::QueuedConnection);
}

void SiteOutputs::spoolWaiting()
{
    // The list is emptied before anything is spooled, which lets finish() call this directly: a
    // queued call that arrives later finds nothing to do.
    const QList<QJsonObject> records = std::exchange(m_unspooled, {});
    for (const QJsonObject &record : records)
        spool(m_topicRoot + u'/' + topicLevel(record.value(QStringLiteral("port")).toString()) + QStringLiteral("/record"),
              record, false);
}

// Needs m_publisher. The ID goes into this method's own copy of the message and is stored with it,
// so a message sent again from the spool, even by a later run, carries the same one. A message
// that cannot be stored is counted in m_notSpooled and given up; the publisher is told only of
// those that were stored.
void SiteOutputs::spool(const QString &topic, QJsonObject message, bool retain)
{
    // A subscriber that gets a message twice (the broker had it, its
    // acknowledgement was lost) knows it by this.
    message.insert(QStringLiteral("message_id"), QUuid::createUuid().toString(QUuid::WithoutBraces));
    if (!m_spool.append(topic, QJsonDocument(message).toJson(QJsonDocument::Compact), retain)) {
        // Said once; the count comes at the end.
        if (++m_notSpooled == 1 && m_output)
            m_output->diagnostic(m_spool.isFull()
                                     ? QStringLiteral("q7265-send: the spool %1 is full (%2 records): records are not kept "
                                                      "for the broker until it takes some")
                                           .arg(m_spool.folder(), QString::number(m_spool.capacity()))
                                     : QStringLiteral("q7265-send: cannot write to the spool %1: %2")
                                           .arg(m_spool.folder(), m_spool.errorString()));
        return;
    }
    m_publisher->spooled();
}

void SiteOutputs::writeMetrics()
{
    // attach() and finish() call this directly, which makes a write still waiting needless.
    m_metricsTimer.stop();
    if (m_metricsPath.isEmpty() || !m_metrics)
        return;
    m_sinceWritten.start();
    QSaveFile file(m_metricsPath);
    const QByteArray text = m_metrics->text();
    // QSaveFile writes to a temporary file and renames it in commit(), so a reader meets the old
    // text or the new, not half of one. When a step fails, the path is cleared below and later
    // calls return early, while m_metrics still feeds the server.
    if (file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit())
        return;
    if (m_output)
        m_output->diagnostic(QStringLiteral("q7265-send: cannot write the metrics file %1: %2")
                                 .arg(m_metricsPath, file.errorString()));
    // Said once: the run goes on without the file.
    m_metricsPath.clear();
}

// The status is kept until the publisher is done, as onPublisherFinished() may still raise it.
// Without a broker, finished is emitted before this returns, so it has to be connected beforehand.
void SiteOutputs::finish(int status)
{
    m_status = status;
    writeMetrics();
    if (!m_publisher || !m_run) {
        emit finished(status);
        return;
    }
    // Stores the records still waiting for the event loop, so that they go into the spool ahead of
    // the summary.
    spoolWaiting();
    QJsonArray summaries;
    for (const QJsonObject &record : m_run->summaryRecords())
        summaries.append(record);
    // Retained, so that a subscriber who comes after the run still gets the summary.
    spool(m_topicRoot + QStringLiteral("/summary"),
          QJsonObject{{QStringLiteral("kind"), QStringLiteral("summary")},
                      {QStringLiteral("exit_status"), status},
                      {QStringLiteral("summaries"), summaries}},
          true);
    m_publisher->finish(m_linger);
}

// Relies on m_output being set: finish() ends the publisher only when m_run is set, and attach()
// sets both together.
void SiteOutputs::onPublisherFinished()
{
    int status = m_status;
    // Records left over do not change the status, since they are kept and not lost.
    if (!m_spool.isEmpty())
        m_output->diagnostic(QStringLiteral("q7265-send: %1 records wait in the spool %2 for the next run")
                                 .arg(QString::number(m_spool.size()), m_spool.folder()));
    if (m_notSpooled > 0) {
        m_output->diagnostic(QStringLiteral("q7265-send: %1 records were not kept for the broker")
                                 .arg(m_notSpooled));
        // Raises 0 or 1 to 2 but leaves a higher status, such as 130 after an interrupt, as it is.
        status = std::max(status, 2);
    }
    if (m_publisher->wasRefused())
        status = std::max(status, 2);
    emit finished(status);
}
