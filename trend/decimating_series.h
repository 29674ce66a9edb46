#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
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

// The points of a series in time order, in pieces: a piece begins at each index of `breaks`
// (ascending), and no line is drawn from the point before it.
struct TrendLine {
    std::vector<TrendPoint> points;
    std::vector<std::size_t> breaks;
};

// The history of one series, bounded however long it runs: the recent span keeps every point;
// older points are gathered into time buckets that keep their lowest and highest point, so
// peaks and dips survive. When the buckets reach their cap, neighbours are merged two by two
// (the bucket width doubles), so memory stays within recentCap + 2 * bucketCap points.
//
// A break (nothing was known for a while) keeps the points on either side apart. A bucket
// remembers the first and last break inside it, so however often buckets merge, no line joins
// points across a break; between its first and last break a bucket may show its two points apart
// though no break lies between them, never joined across one.
class DecimatingSeries {
public:
    explicit DecimatingSeries(DecimationLimits limits = {}) : limits_(limits) {
        bucketWidth_ = static_cast<double>(limits.firstBucket.count());
    }

    // Points come in time order; one older than the last is ignored.
    void add(TrendPoint point);
    // Nothing is known between the last point and the next one added.
    void breakLine();
    void clear();

    // Every point kept, in time order.
    std::vector<TrendPoint> points() const { return line().points; }
    // Every point kept with the breaks between them.
    TrendLine line() const;
    std::size_t size() const { return recent_.size() + 2 * buckets_.size(); }
    bool empty() const { return recent_.empty() && buckets_.empty(); }

private:
    struct Bucket {
        double start = 0;
        TrendPoint low;
        TrendPoint high;
        // Times of the first point after the first and the last break inside the bucket.
        std::optional<double> firstBreak;
        std::optional<double> lastBreak;
    };

    void retire(TrendPoint point, bool afterBreak);
    void mergeBuckets();

    DecimationLimits limits_;
    double bucketWidth_ = 0;
    std::deque<TrendPoint> recent_;
    // Which points of recent_ follow a break, by their number counted since the series began.
    std::deque<std::uint64_t> recentBreaks_;
    std::uint64_t retired_ = 0; // number of recent_.front()
    bool breakPending_ = false;
    std::vector<Bucket> buckets_;
};

} // namespace qlx8::trend
