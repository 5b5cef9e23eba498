#pragma once

#include "outcome.h"

#include <QList>

#include <array>
#include <optional>

// What a run of repeated exchanges has come to so far: how many of each
// kind, and the spread of their times. Every time is kept, so that the
// median and the 95th percentile are the run's own, not an estimate; a run
// of a day at ten exchanges a second is still only a few megabytes.
class RepeatStats
{
public:
    struct Spread {
        double min = 0;
        double median = 0;
        double p95 = 0;
        double max = 0;
        bool operator==(const Spread &) const = default;
    };

    static constexpr int kinds = int(ExchangeOutcome::Kind::Cancelled) + 1;

    void add(ExchangeOutcome::Kind kind, double milliseconds);

    qsizetype count() const { return m_times.size(); }
    qsizetype count(ExchangeOutcome::Kind kind) const { return m_counts[size_t(kind)]; }
    // Nearest rank: the smallest time that at least that share of the
    // exchanges took no longer than. Nothing before the first exchange.
    std::optional<Spread> spread() const;

private:
    QList<double> m_times;
    std::array<qsizetype, kinds> m_counts{};
};
