#pragma once

#include "mqttpublisher.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class RecordSpool;

// A run's client of the broker: what MqttPublisher does, for a program
// that holds it from outside the site module.
class BrokerClient
{
public:
    virtual ~BrokerClient() = default;
    virtual std::optional<QString> setUp() = 0;
    virtual void start() = 0;
    virtual void spooled() = 0;
    virtual void finish(std::chrono::milliseconds linger) = 0;
    virtual bool wasRefused() const = 0;
};

// MqttPublisher's signals, as calls on the program's thread.
struct BrokerEvents {
    std::function<void(const QString &line)> problem;
    std::function<void()> finished;
};

// The figures served for Prometheus's scrapes while this lives.
class MetricsEndpoint
{
public:
    virtual ~MetricsEndpoint() = default;
    // Where they are served, when the system chose the port: the user
    // has not been told it otherwise.
    virtual std::optional<QString> chosenUrl() const = 0;
};

// What the site module gives q7265-send: the broker's client (libmosquitto)
// and the metrics server (Qt Network), which only a run that asks for
// them loads.
struct SiteModuleFunctions {
    std::unique_ptr<BrokerClient> (*publisher)(const MqttPublisher::Settings &settings, RecordSpool &spool,
                                               BrokerEvents events);
    // Serving at `listen`, as --metrics-listen gives it; null with the
    // reason in `error` when it is no address or cannot be served at.
    std::unique_ptr<MetricsEndpoint> (*serveMetrics)(const QString &listen, std::function<QByteArray()> figures,
                                                     QString &error);
};

inline constexpr char siteModuleEntryName[] = "q7265SiteModule";

namespace SiteModule {

// Loaded on the first call; nullptr and `why` when it cannot be.
const SiteModuleFunctions *functions(QString &why);

}
