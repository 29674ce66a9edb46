#pragma once

#include "trend/trend_line.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

namespace qlx8::trend {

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
    // Calls visit(point, afterBreak) in time order for the points kept within [from, to] and the
    // one either side of it, so a line drawn from them runs to the range's edges; `afterBreak`: no
    // line joins the point to the one visited before (never so for the first). Reads the points
    // where they are and finds the first by binary search: it costs the points visited.
    template <typename Visit>
    void visit(double from, double to, Visit&& visit) const;
    // The times of the first and the last point kept.
    std::optional<std::pair<double, double>> timeSpan() const;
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
    // Each hands its points to `take` in time order, with whether a break comes before each,
    // while `take` returns true; false once it stopped the walk.
    template <typename Take>
    bool walkBuckets(double from, Take& take) const;
    template <typename Take>
    bool walkRecent(std::size_t first, Take& take) const;

    DecimationLimits limits_;
    double bucketWidth_ = 0;
    std::deque<TrendPoint> recent_;
    // Which points of recent_ follow a break, by their number counted since the series began.
    std::deque<std::uint64_t> recentBreaks_;
    std::uint64_t retired_ = 0; // number of recent_.front()
    bool breakPending_ = false;
    std::vector<Bucket> buckets_;
};

// From the bucket before the one holding `from` on, then the first recent point, which may follow
// a break inside the last bucket.
template <typename Take>
bool DecimatingSeries::walkBuckets(double from, Take& take) const {
    const auto holding = std::upper_bound(buckets_.begin(), buckets_.end(), from,
                                          [](double t, const Bucket& b) { return t < b.start; });
    std::size_t b = static_cast<std::size_t>(std::max<std::ptrdiff_t>(holding - buckets_.begin() - 2, 0));
    // A break inside the last bucket after its points: the next point follows it.
    bool pending = false;
    for (; b < buckets_.size(); ++b) {
        const Bucket& bucket = buckets_[b];
        const bool lowFirst = bucket.low.time <= bucket.high.time;
        const TrendPoint& first = lowFirst ? bucket.low : bucket.high;
        const TrendPoint& second = lowFirst ? bucket.high : bucket.low;
        const bool two = bucket.low.time != bucket.high.time || bucket.low.value != bucket.high.value;
        if (!take(first, pending || (bucket.firstBreak && *bucket.firstBreak <= first.time)))
            return false;
        // Joined only when no break inside the bucket can lie between the two.
        if (two && !take(second, bucket.firstBreak && *bucket.firstBreak <= second.time &&
                                     *bucket.lastBreak > first.time))
            return false;
        pending = bucket.lastBreak && *bucket.lastBreak > (two ? second : first).time;
    }
    return recent_.empty() ||
           take(recent_.front(), pending || (!recentBreaks_.empty() && recentBreaks_.front() == retired_));
}

// The recent points from the one numbered `first` in recent_ on.
template <typename Take>
bool DecimatingSeries::walkRecent(std::size_t first, Take& take) const {
    auto nextBreak = std::lower_bound(recentBreaks_.begin(), recentBreaks_.end(), retired_ + first);
    for (std::size_t i = first; i < recent_.size(); ++i) {
        const bool afterBreak = nextBreak != recentBreaks_.end() && *nextBreak == retired_ + i;
        if (afterBreak)
            ++nextBreak;
        if (!take(recent_[i], afterBreak))
            return false;
    }
    return true;
}

template <typename Visit>
void DecimatingSeries::visit(double from, double to, Visit&& visit) const {
    std::optional<TrendPoint> before; // the latest point before `from` so far
    bool visited = false;
    // Whether to go on: false once past `to`.
    const auto take = [&](const TrendPoint& point, bool afterBreak) {
        if (point.time < from) {
            before = point;
            return true;
        }
        if (before) {
            visit(*before, false);
            before.reset();
            visited = true;
        }
        visit(point, afterBreak && visited);
        visited = true;
        return point.time <= to;
    };
    // Whether the walk went past `to`.
    const auto walk = [&] {
        if (!recent_.empty() && recent_.front().time < from) {
            // All buckets lie before `from`; begin with the recent point just before it.
            const auto byTime = [](const TrendPoint& p, double t) { return p.time < t; };
            const auto firstRecent = static_cast<std::size_t>(
                std::lower_bound(recent_.begin(), recent_.end(), from, byTime) - recent_.begin() - 1);
            return !walkRecent(firstRecent, take);
        }
        return !walkBuckets(from, take) || !walkRecent(1, take);
    };
    // A range after every point: the last one still leads to it.
    if (!walk() && before)
        visit(*before, false);
}

} // namespace qlx8::trend
