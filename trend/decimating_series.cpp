/*
 * Keeps a trend series bounded. The newest points stay whole in recent_; points pushed out by age
 * or count retire into buckets that keep each span's lowest and highest point. When buckets pass
 * bucketCap, neighbouring pairs merge and the width doubles, so older history grows coarser.
 * Breaks are held as absolute point indices while recent, and as break times once bucketed.
 */
#include "trend/decimating_series.h"

#include <limits>

namespace qlx8::trend {

void DecimatingSeries::add(TrendPoint point) {
    // Compared with the newest recent point only: an earlier point is dropped, one at the same
    // time kept.
    if (!recent_.empty() && point.time < recent_.back().time)
        return;
    if (breakPending_ && !empty())
        recentBreaks_.push_back(retired_ + recent_.size());
    breakPending_ = false;
    recent_.push_back(point);
    // With a recentSpan count of 600 and a new point at 1000, points before 400 retire, as do any
    // beyond recentCap.
    const double oldest = point.time - static_cast<double>(limits_.recentSpan.count());
    while (!recent_.empty() && (recent_.front().time < oldest || recent_.size() > limits_.recentCap)) {
        // The front point's absolute index is retired_, so a break stored for that index is its
        // own.
        const bool afterBreak = !recentBreaks_.empty() && recentBreaks_.front() == retired_;
        if (afterBreak)
            recentBreaks_.pop_front();
        retire(recent_.front(), afterBreak);
        recent_.pop_front();
        ++retired_;
    }
}

void DecimatingSeries::breakLine() {
    breakPending_ = true;
}

void DecimatingSeries::clear() {
    recent_.clear();
    recentBreaks_.clear();
    retired_ = 0;
    breakPending_ = false;
    buckets_.clear();
    // Merging doubled the width, so clearing restores the first one.
    bucketWidth_ = static_cast<double>(limits_.firstBucket.count());
}

void DecimatingSeries::retire(TrendPoint point, bool afterBreak) {
    // A bucket starts at the first point it takes; a point at or past start plus bucketWidth_
    // opens the next.
    if (buckets_.empty() || point.time >= buckets_.back().start + bucketWidth_) {
        buckets_.push_back({point.time, point, point, std::nullopt, std::nullopt});
        if (afterBreak)
            buckets_.back().firstBreak = buckets_.back().lastBreak = point.time;
        if (buckets_.size() > limits_.bucketCap)
            mergeBuckets();
        return;
    }
    Bucket& bucket = buckets_.back();
    if (point.value < bucket.low.value)
        bucket.low = point;
    if (point.value > bucket.high.value)
        bucket.high = point;
    if (afterBreak) {
        if (!bucket.firstBreak)
            bucket.firstBreak = point.time;
        bucket.lastBreak = point.time;
    }
}

void DecimatingSeries::mergeBuckets() {
    std::vector<Bucket> merged;
    merged.reserve(buckets_.size() / 2 + 1);
    // Pairs 0 and 1, 2 and 3, and so on; an odd last bucket stays alone, so five buckets become
    // three.
    for (std::size_t i = 0; i < buckets_.size(); i += 2) {
        Bucket bucket = buckets_[i];
        if (i + 1 < buckets_.size()) {
            const Bucket& next = buckets_[i + 1];
            if (next.low.value < bucket.low.value)
                bucket.low = next.low;
            if (next.high.value > bucket.high.value)
                bucket.high = next.high;
            if (!bucket.firstBreak)
                bucket.firstBreak = next.firstBreak;
            if (next.lastBreak)
                bucket.lastBreak = next.lastBreak;
        }
        merged.push_back(bucket);
    }
    buckets_ = std::move(merged);
    bucketWidth_ *= 2;
}

TrendLine DecimatingSeries::line() const {
    TrendLine result;
    result.points.reserve(size());
    constexpr double kAll = std::numeric_limits<double>::infinity();
    visit(-kAll, kAll, [&](const TrendPoint& point, bool afterBreak) {
        if (afterBreak)
            result.breaks.push_back(result.points.size());
        result.points.push_back(point);
    });
    return result;
}

std::optional<std::pair<double, double>> DecimatingSeries::timeSpan() const {
    if (empty())
        return std::nullopt;
    // Within a bucket the low and high points may come in either time order.
    const auto earlier = [](const Bucket& b) { return std::min(b.low.time, b.high.time); };
    const auto later = [](const Bucket& b) { return std::max(b.low.time, b.high.time); };
    const double first = buckets_.empty() ? recent_.front().time : earlier(buckets_.front());
    const double last = recent_.empty() ? later(buckets_.back()) : recent_.back().time;
    return std::pair(first, last);
}

} // namespace qlx8::trend
