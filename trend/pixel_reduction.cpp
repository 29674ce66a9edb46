/*
 * Builds a reduced TrendLine one point at a time. add gathers the consecutive points of one piece
 * that fall in one column into a Run. flush writes that run's kept points into line_ when the
 * column changes or a break comes. take flushes the last run and hands the line over.
 * reduceToColumns feeds an existing line's points and breaks through the same path.
 */
#include "trend/pixel_reduction.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace qlx8::trend {

PixelReduction::PixelReduction(PixelColumns columns) : columns_(columns) {
    // A count of zero or less becomes one, so columnOf always has a last column to clamp to.
    columns_.count = std::max(columns_.count, 1);
    // When `to` is not after `from`, perMilli_ stays zero and every point within the range falls
    // in column 0; for 1000 columns over 60000 ms, a point at 30000 ms lands in column 500.
    if (columns_.to > columns_.from)
        perMilli_ = columns_.count / (columns_.to - columns_.from);
}

std::int64_t PixelReduction::columnOf(double time) const {
    if (time < columns_.from)
        return -1;
    if (time > columns_.to)
        return columns_.count;
    const double column = std::floor((time - columns_.from) * perMilli_);
    // A time equal to `to` would give column `count`, the column kept for later points; the clamp
    // keeps it in the plot's last column.
    return std::min<std::int64_t>(static_cast<std::int64_t>(column), columns_.count - 1);
}

void PixelReduction::add(const TrendPoint& point, bool afterBreak) {
    const std::int64_t column = columnOf(point.time);
    if (run_ && (afterBreak || column != run_->column))
        flush();
    if (!run_) {
        const Kept kept{0, point};
        run_ = Run{column, afterBreak, 1, kept, kept, kept, kept};
        return;
    }
    const Kept kept{run_->count++, point};
    if (point.value < run_->low.point.value)
        run_->low = kept;
    if (point.value > run_->high.point.value)
        run_->high = kept;
    run_->last = kept;
}

void PixelReduction::flush() {
    std::array<Kept, kPointsPerColumn> kept = {run_->first, run_->low, run_->high, run_->last};
    // Sorting by place in the run restores time order; a point that is both first and lowest then
    // lies beside itself and is written only once.
    std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.at < b.at; });
    // A break before the line's first point is dropped, since breaks index points already written.
    if (run_->afterBreak && !line_.points.empty())
        line_.breaks.push_back(line_.points.size());
    for (std::size_t k = 0; k < kept.size(); ++k) {
        if (k == 0 || kept[k].at != kept[k - 1].at)
            line_.points.push_back(kept[k].point);
    }
    run_.reset();
}

TrendLine PixelReduction::take() {
    if (run_)
        flush();
    TrendLine line = std::move(line_);
    line_ = {};
    return line;
}

TrendLine reduceToColumns(const TrendLine& line, PixelColumns columns) {
    PixelReduction reduction(columns);
    auto nextBreak = line.breaks.begin();
    for (std::size_t i = 0; i < line.points.size(); ++i) {
        const bool afterBreak = nextBreak != line.breaks.end() && *nextBreak == i;
        if (afterBreak)
            ++nextBreak;
        reduction.add(line.points[i], afterBreak);
    }
    return reduction.take();
}

} // namespace qlx8::trend
