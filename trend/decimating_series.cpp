#include "trend/decimating_series.h"

namespace qlx8::trend {

void DecimatingSeries::add(TrendPoint point) {
    if (!recent_.empty() && point.time < recent_.back().time)
        return;
    recent_.push_back(point);
    const double oldest = point.time - static_cast<double>(limits_.recentSpan.count());
    while (!recent_.empty() && (recent_.front().time < oldest || recent_.size() > limits_.recentCap)) {
        retire(recent_.front());
        recent_.pop_front();
    }
}

void DecimatingSeries::clear() {
    recent_.clear();
    buckets_.clear();
    bucketWidth_ = static_cast<double>(limits_.firstBucket.count());
}

void DecimatingSeries::retire(TrendPoint point) {
    if (buckets_.empty() || point.time >= buckets_.back().start + bucketWidth_) {
        buckets_.push_back({point.time, point, point});
        if (buckets_.size() > limits_.bucketCap)
            mergeBuckets();
        return;
    }
    Bucket& bucket = buckets_.back();
    if (point.value < bucket.low.value)
        bucket.low = point;
    if (point.value > bucket.high.value)
        bucket.high = point;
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
        }
        merged.push_back(bucket);
    }
    buckets_ = std::move(merged);
    bucketWidth_ *= 2;
}

std::vector<TrendPoint> DecimatingSeries::points() const {
    std::vector<TrendPoint> result;
    result.reserve(size());
    for (const Bucket& bucket : buckets_) {
        const bool lowFirst = bucket.low.time <= bucket.high.time;
        result.push_back(lowFirst ? bucket.low : bucket.high);
        if (bucket.low.time != bucket.high.time || bucket.low.value != bucket.high.value)
            result.push_back(lowFirst ? bucket.high : bucket.low);
    }
    result.insert(result.end(), recent_.begin(), recent_.end());
    return result;
}

} // namespace qlx8::trend
