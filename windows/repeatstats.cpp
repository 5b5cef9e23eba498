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
    // Each rank by partial sort of a copy, in linear time: a day's run is
    // read out several times a second without sorting it whole.
    QList<double> times = m_times;
    const auto rank = [&](double share) {
        const auto at = std::clamp<qsizetype>(qsizetype(std::ceil(share * double(times.size()))) - 1, 0, times.size() - 1);
        std::nth_element(times.begin(), times.begin() + at, times.end());
        return times.at(at);
    };
    const auto [least, most] = std::minmax_element(m_times.cbegin(), m_times.cend());
    return Spread{*least, rank(0.5), rank(0.95), *most};
}
