#include "repeatstats.h"

#include <algorithm>
#include <cmath>

void RepeatStats::add(ExchangeOutcome::Kind kind, double milliseconds)
{
    m_times.append(milliseconds);
    ++m_counts[size_t(kind)];
}

std::optional<RepeatStats::Spread> RepeatStats::spread() const
{
    if (m_times.isEmpty())
        return std::nullopt;
    QList<double> sorted = m_times;
    std::sort(sorted.begin(), sorted.end());
    const auto rank = [&](double share) {
        const auto at = qsizetype(std::ceil(share * double(sorted.size()))) - 1;
        return sorted.at(std::clamp<qsizetype>(at, 0, sorted.size() - 1));
    };
    return Spread{sorted.constFirst(), rank(0.5), rank(0.95), sorted.constLast()};
}
