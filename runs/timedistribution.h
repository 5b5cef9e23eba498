#pragma once

#include <QtGlobal>

#include <vector>

// Exchange times of a run of any length in memory that does not grow with
// it: count, least and most exactly, any quantile to within 0.8% (the
// width of the bucket it falls in; exact while a bucket holds one time,
// however often).
class TimeDistribution
{
public:
    void add(double milliseconds);
    void merge(const TimeDistribution &other);

    qint64 count() const { return m_count; }
    double min() const { return m_min; }
    double max() const { return m_max; }
    // The nearest-rank quantile, q in (0, 1]: 0.5 the median, 0.95 the
    // 95th percentile. 0 when there is no time.
    double quantile(double q) const;

private:
    // Buckets a microsecond wide up to 128 us, then 128 to each doubling.
    struct Bucket {
        qint64 count = 0;
        double sum = 0;  // ms: the bucket's time is the mean of its times
        double least = 0;
        double most = 0;  // equal to the least: every time in it is that time, exactly
    };
    static std::size_t bucketOf(double milliseconds);

    std::vector<Bucket> m_buckets;
    qint64 m_count = 0;
    double m_min = 0;
    double m_max = 0;
};
