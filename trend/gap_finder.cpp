/*
 * Decides for each row whether a trend line breaks before it. The first row never does, and a row
 * that starts a new link always does. Any other row breaks the line when its pause is over
 * kShortestGap and over kGapFactor times the median of up to kIntervals recent intervals. Those
 * intervals are kept in a ring that gapBefore fills and usualInterval reads.
 */
#include "trend/gap_finder.h"

#include <algorithm>

namespace qlx8::trend {

bool GapFinder::gapBefore(std::chrono::system_clock::time_point time, bool newLink) {
    const std::optional<std::chrono::system_clock::time_point> last = last_;
    last_ = time;
    if (!last)
        return false;
    const auto interval = std::chrono::duration_cast<std::chrono::milliseconds>(time - *last);
    const bool gap = newLink || (intervalCount_ > 0 && interval > kShortestGap &&
                                 static_cast<double>(interval.count()) >
                                     kGapFactor * static_cast<double>(usualInterval().count()));
    // Gaps count too: the median passes over a few of them, and follows a pace that changed.
    intervals_[nextInterval_] = interval;
    nextInterval_ = (nextInterval_ + 1) % kIntervals;
    intervalCount_ = std::min(intervalCount_ + 1, kIntervals);
    return gap;
}

std::chrono::milliseconds GapFinder::usualInterval() const {
    // A copy is sorted, so the ring keeps its order for nextInterval_. With 4 intervals filled the
    // middle index is 2, the upper of the two middle values.
    std::array<std::chrono::milliseconds, kIntervals> sorted = intervals_;
    const auto end = sorted.begin() + static_cast<std::ptrdiff_t>(intervalCount_);
    const auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(intervalCount_ / 2);
    std::nth_element(sorted.begin(), middle, end);
    return *middle;
}

} // namespace qlx8::trend
