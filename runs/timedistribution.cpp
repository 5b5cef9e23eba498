/*
 * Keeps a histogram of times whose buckets widen with the time, so that its size depends on the
 * longest time and not on how many there are. add() and merge() keep each bucket's count, sum,
 * least and most; quantile() walks the buckets in order until it reaches the wanted rank.
 */
#include "timedistribution.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

constexpr int subBits = 7;
constexpr quint64 subCount = quint64(1) << subBits;

}

std::size_t TimeDistribution::bucketOf(double milliseconds)
{
    // In whole microseconds; a negative time goes to the first bucket.
    const auto us = quint64(std::llround(std::max(0.0, milliseconds) * 1000));
    if (us < subCount)
        return std::size_t(us);
    // The shift leaves the top eight bits, 128 to 255, and each doubling moves the index on by
    // 128. 1000 us: shift 2, 1000 >> 2 = 250, index 2 * 128 + 250 = 506.
    const int shift = std::bit_width(us) - 1 - subBits;
    return std::size_t(quint64(shift) * subCount + (us >> shift));
}

void TimeDistribution::add(double milliseconds)
{
    const std::size_t index = bucketOf(milliseconds);
    if (index >= m_buckets.size())
        m_buckets.resize(index + 1);
    Bucket &bucket = m_buckets[index];
    bucket.least = bucket.count == 0 ? milliseconds : std::min(bucket.least, milliseconds);
    bucket.most = bucket.count == 0 ? milliseconds : std::max(bucket.most, milliseconds);
    bucket.count += 1;
    bucket.sum += milliseconds;
    m_min = m_count == 0 ? milliseconds : std::min(m_min, milliseconds);
    m_max = m_count == 0 ? milliseconds : std::max(m_max, milliseconds);
    ++m_count;
}

void TimeDistribution::merge(const TimeDistribution &other)
{
    if (other.m_count == 0)
        return;
    if (other.m_buckets.size() > m_buckets.size())
        m_buckets.resize(other.m_buckets.size());
    for (std::size_t i = 0; i < other.m_buckets.size(); ++i) {
        const Bucket &theirs = other.m_buckets[i];
        // An empty bucket's least of 0 is not a time and must not lower ours.
        if (theirs.count == 0)
            continue;
        Bucket &ours = m_buckets[i];
        ours.least = ours.count == 0 ? theirs.least : std::min(ours.least, theirs.least);
        ours.most = ours.count == 0 ? theirs.most : std::max(ours.most, theirs.most);
        ours.count += theirs.count;
        ours.sum += theirs.sum;
    }
    m_min = m_count == 0 ? other.m_min : std::min(m_min, other.m_min);
    m_max = m_count == 0 ? other.m_max : std::max(m_max, other.m_max);
    m_count += other.m_count;
}

double TimeDistribution::quantile(double q) const
{
    if (m_count == 0)
        return 0;
    // Ranks count from 1: the median of three times is ceil(1.5) = 2.
    const auto rank = std::clamp(qint64(std::ceil(q * double(m_count))), qint64(1), m_count);
    qint64 seen = 0;
    for (const Bucket &bucket : m_buckets) {
        seen += bucket.count;
        // Clamped because the rounding of the sum could take the mean just past the extremes.
        if (seen >= rank)
            return bucket.least == bucket.most ? bucket.least : std::clamp(bucket.sum / double(bucket.count), m_min, m_max);
    }
    return m_max;
}
