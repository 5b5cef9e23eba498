#pragma once

#include "judgement.h"
#include "outcome.h"
#include "timedistribution.h"

#include <QJsonObject>
#include <QString>

#include <map>
#include <optional>

struct ExchangeRecord;

// The least, the median, the 95th percentile and the most of a run's
// exchange times.
struct TimeSpread {
    double min = 0;
    double median = 0;
    double p95 = 0;
    double max = 0;

    bool operator==(const TimeSpread &) const = default;
};

// What a run came to: requests, verdicts, each outcome kind, and the
// exchange times, in memory that does not grow with the run; the same for
// q7265-send's summary and reports and the window's live figures.
struct RunTally {
    qint64 requests = 0;
    qint64 passed = 0;
    qint64 marginal = 0;
    qint64 failed = 0;
    std::map<ExchangeOutcome::Kind, qint64> kinds;
    TimeDistribution times;

    void add(const ExchangeRecord &record, Verdict verdict);
    void merge(const RunTally &other);

    qint64 count(ExchangeOutcome::Kind kind) const;
    // Nothing before the first request.
    std::optional<TimeSpread> spread() const;
};

// "NAME: 50 requests, 49 passed, 1 failed; reply 49, status 1; ms min 17.812
// median 17.863 p95 17.901 max 18.204"; marginal ones, when there are,
// after the passed: "48 passed, 1 marginal, 1 failed"
QString summaryLine(const QString &name, const RunTally &tally);

// "1 request", "2 requests": a count with its noun, plural but for one.
QString countOf(qint64 count, const char *noun);

// The same as a record of kind "summary"; `port` is null in the one for all
// ports, which also says how many there were.
QJsonObject summaryRecord(const std::optional<QString> &port, const RunTally &tally, std::optional<int> ports = {});
