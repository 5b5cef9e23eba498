#pragma once

#include "readerexchange.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <array>
#include <map>
#include <optional>

// Each port's health as Prometheus reads it (its text format): exchanges
// by outcome kind, verdicts, a histogram of exchange times, bytes dropped
// before frames, reconnects, the link's state, the last success. Made from
// the run's records and the links' states, nothing else.
class HealthMetrics
{
public:
    explicit HealthMetrics(const QStringList &ports = {});

    void take(const QJsonObject &record);
    void linkState(const QString &port, ReaderExchange::LinkState state);
    // The figures so far, in Prometheus's text format.
    QByteArray text() const;

    // The upper bounds of the histogram's buckets, in seconds.
    static constexpr std::array<double, 12> bucketBounds{0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                         0.1,   0.25,   0.5,   1,    2.5,   5};

private:
    struct Port {
        std::map<QString, qint64> kinds;
        qint64 passed = 0;
        qint64 failed = 0;
        std::array<qint64, bucketBounds.size()> buckets{};
        double secondsSum = 0;
        qint64 exchanges = 0;
        qint64 dropped = 0;
        int opens = 0;
        ReaderExchange::LinkState state = ReaderExchange::LinkState::Closed;
        QString lastSuccess;  // the record's time, read only when the figures are asked for
    };

    std::map<QString, Port> m_ports;
};
