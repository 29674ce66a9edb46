#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>

namespace qlx8::trend {

// Where a trend line breaks because nothing was known for a while. The rows themselves show how
// often they come (the median of the last few intervals: the scan cycle live, a log's own
// interval from a file); a pause of more than kGapFactor such intervals, and of more than
// kShortestGap, is a gap. A row that starts a new link follows one whatever the pause.
class GapFinder {
public:
    static constexpr double kGapFactor = 3;
    static constexpr std::chrono::milliseconds kShortestGap{2000};

    // Whether a gap lies between the row before and this one at `time`; rows come in time order.
    bool gapBefore(std::chrono::system_clock::time_point time, bool newLink = false);

private:
    std::chrono::milliseconds usualInterval() const;

    static constexpr std::size_t kIntervals = 15;
    std::optional<std::chrono::system_clock::time_point> last_;
    std::array<std::chrono::milliseconds, kIntervals> intervals_{};
    std::size_t intervalCount_ = 0; // of intervals_ filled
    std::size_t nextInterval_ = 0;  // to be overwritten next
};

} // namespace qlx8::trend
