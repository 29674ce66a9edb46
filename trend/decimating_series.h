#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <vector>

namespace qlx8::trend {

// A point of a series: milliseconds since the epoch and the value.
struct TrendPoint {
    double time = 0;
    double value = 0;
};

struct DecimationLimits {
    std::chrono::milliseconds recentSpan = std::chrono::minutes(15); // kept at full resolution
    std::size_t recentCap = 20000; // points at full resolution at most (a fast scan)
    std::size_t bucketCap = 4000;  // older buckets at most; two points each
    std::chrono::milliseconds firstBucket = std::chrono::seconds(5);
};

// The history of one series, bounded however long it runs: the recent span keeps every point;
// older points are gathered into time buckets that keep their lowest and highest point, so
// peaks and dips survive. When the buckets reach their cap, neighbours are merged two by two
// (the bucket width doubles), so memory stays within recentCap + 2 * bucketCap points.
class DecimatingSeries {
public:
    explicit DecimatingSeries(DecimationLimits limits = {}) : limits_(limits) {
        bucketWidth_ = static_cast<double>(limits.firstBucket.count());
    }

    // Points come in time order; one older than the last is ignored.
    void add(TrendPoint point);
    void clear();

    // Every point kept, in time order.
    std::vector<TrendPoint> points() const;
    std::size_t size() const { return recent_.size() + 2 * buckets_.size(); }
    bool empty() const { return recent_.empty() && buckets_.empty(); }

private:
    struct Bucket {
        double start = 0;
        TrendPoint low;
        TrendPoint high;
    };

    void retire(TrendPoint point);
    void mergeBuckets();

    DecimationLimits limits_;
    double bucketWidth_ = 0;
    std::deque<TrendPoint> recent_;
    std::vector<Bucket> buckets_;
};

} // namespace qlx8::trend
