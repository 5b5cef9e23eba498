#pragma once

#include "mqtttarget.h"
#include "recordspool.h"
#include "runoutput.h"
#include "tlsfiles.h"

#include <QCommandLineOption>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

class BrokerClient;
class HealthMetrics;
class MetricsEndpoint;
class QCommandLineParser;
class SendRun;

// The options for a run's outputs across a site: a broker, Prometheus.
class SiteOptions
{
public:
    SiteOptions();

    QList<QCommandLineOption> options() const;

    QCommandLineOption mqtt;
    QCommandLineOption credentials;
    QCommandLineOption station;
    QCommandLineOption spoolSize;
    QCommandLineOption linger;
    QCommandLineOption metricsFile;
    QCommandLineOption metricsListen;
    QCommandLineOption network;
};

struct PortEntry;

// --list-ports --network: the ports advertised by mDNS, after this
// machine's; with no Avahi daemon, one line on standard error and none.
QList<PortEntry> networkPortEntries();

// Each mdns://NAME among `ports` as the URL it is advertised with; the
// reason when one cannot be.
std::optional<QString> resolveAdvertisedPorts(QStringList &ports);

// What a run sends beyond its own output: each record to the broker
// through the spool, the summary at the end, the health figures to a file
// and to Prometheus's scrapes. Follows the run from outside, by its
// records and its ports' link states, and holds the program's end until
// the broker has what it can get.
class SiteOutputs : public QObject, public RecordListener
{
    Q_OBJECT

public:
    SiteOutputs();
    ~SiteOutputs() override;

    // Sets up what the options ask for; the reason when it cannot be.
    std::optional<QString> setUp(const QCommandLineParser &parser, const SiteOptions &options, const TlsFiles &tls);
    void attach(RunOutput &output, const SendRun &run);
    void take(const QJsonObject &record) override;
    // The run is over with this status.
    void finish(int status);

signals:
    void finished(int status);

private:
    void writeMetrics();
    void spoolWaiting();
    void spool(const QString &topic, QJsonObject message, bool retain);
    void onPublisherFinished();

    RunOutput *m_output = nullptr;
    const SendRun *m_run = nullptr;
    // The broker's part.
    std::optional<MqttTarget> m_target;
    QString m_topicRoot;  // PREFIX/STATION
    RecordSpool m_spool;
    std::unique_ptr<BrokerClient> m_publisher;
    std::chrono::milliseconds m_linger{0};
    qint64 m_notSpooled = 0;
    QList<QJsonObject> m_unspooled;  // taken, to be spooled at the next turn
    // Prometheus's part.
    std::unique_ptr<HealthMetrics> m_metrics;
    std::unique_ptr<MetricsEndpoint> m_server;
    QString m_metricsPath;
    QTimer m_metricsTimer;
    QElapsedTimer m_sinceWritten;
    int m_status = 0;
};
