#pragma once

#include "outcome.h"
#include "timedistribution.h"

#include <QJsonObject>
#include <QString>

#include <map>
#include <optional>

struct ExchangeRecord;

// What a port's run came to, for --summary: requests, verdicts, each
// outcome kind, and the exchange times.
struct RunTally {
    qint64 requests = 0;
    qint64 passed = 0;
    qint64 failed = 0;
    std::map<ExchangeOutcome::Kind, qint64> kinds;
    TimeDistribution times;

    void add(const ExchangeRecord &record, bool passed);
    void merge(const RunTally &other);
};

// "NAME: 50 requests, 49 passed, 1 failed; reply 49, status 1; ms min 17.812
// median 17.863 p95 17.901 max 18.204"
QString summaryLine(const QString &name, const RunTally &tally);

// "1 request", "2 requests": a count with its noun, plural but for one.
QString countOf(qint64 count, const char *noun);

// The same as a record of kind "summary"; `port` is null in the one for all
// ports, which also says how many there were.
QJsonObject summaryRecord(const std::optional<QString> &port, const RunTally &tally, std::optional<int> ports = {});
