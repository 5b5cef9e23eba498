#pragma once

#include <QCommandLineOption>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

class QCommandLineParser;

// What the command line asks of a site's systems, each value as given:
// they are read where they are set up.
struct SiteRequest {
    static constexpr qint64 defaultSpoolSize = 100'000;
    static constexpr std::chrono::seconds defaultLinger{5};

    std::optional<QString> mqtt;
    std::optional<QString> credentials;
    std::optional<QString> station;  // the program's own --station, named in the topics too
    std::optional<QString> spoolSize;
    std::optional<QString> linger;
    std::optional<QString> metricsFile;
    std::optional<QString> metricsListen;
    bool network = false;  // --list-ports --network; mdns:// port names

    bool operator==(const SiteRequest &) const = default;
};

// The options for a run's outputs across a site: a broker, Prometheus.
class SiteOptions
{
public:
    SiteOptions();

    QList<QCommandLineOption> options() const;
    SiteRequest requestFrom(const QCommandLineParser &parser) const;

    QCommandLineOption mqtt;
    QCommandLineOption credentials;
    QCommandLineOption station;
    QCommandLineOption spoolSize;
    QCommandLineOption linger;
    QCommandLineOption metricsFile;
    QCommandLineOption metricsListen;
    QCommandLineOption network;
};
