#include "trend/decimating_series.h"

namespace qlx8::trend {

void DecimatingSeries::add(TrendPoint point) {
    if (!recent_.empty() && point.time < recent_.back().time)
        return;
    if (breakPending_ && !empty())
        recentBreaks_.push_back(retired_ + recent_.size());
    breakPending_ = false;
    recent_.push_back(point);
    const double oldest = point.time - static_cast<double>(limits_.recentSpan.count());
    while (!recent_.empty() && (recent_.front().time < oldest || recent_.size() > limits_.recentCap)) {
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
    bucketWidth_ = static_cast<double>(limits_.firstBucket.count());
}

void DecimatingSeries::retire(TrendPoint point, bool afterBreak) {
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
    // A break the next point must start after: one inside the last bucket, later than its points.
    bool pending = false;
    const auto append = [&](const TrendPoint& point, bool afterBreak) {
        if ((afterBreak || pending) && !result.points.empty())
            result.breaks.push_back(result.points.size());
        pending = false;
        result.points.push_back(point);
    };
    for (const Bucket& bucket : buckets_) {
        const bool lowFirst = bucket.low.time <= bucket.high.time;
        const TrendPoint& first = lowFirst ? bucket.low : bucket.high;
        const TrendPoint& second = lowFirst ? bucket.high : bucket.low;
        const bool two = bucket.low.time != bucket.high.time || bucket.low.value != bucket.high.value;
        append(first, bucket.firstBreak && *bucket.firstBreak <= first.time);
        if (two) {
            // Joined only when no break inside the bucket can lie between the two.
            append(second,
                   bucket.firstBreak && *bucket.firstBreak <= second.time && *bucket.lastBreak > first.time);
        }
        pending = bucket.lastBreak && *bucket.lastBreak > (two ? second : first).time;
    }
    auto nextBreak = recentBreaks_.begin();
    for (std::size_t i = 0; i < recent_.size(); ++i) {
        const bool afterBreak = nextBreak != recentBreaks_.end() && *nextBreak == retired_ + i;
        if (afterBreak)
            ++nextBreak;
        append(recent_[i], afterBreak);
    }
    return result;
}

} // namespace qlx8::trend
