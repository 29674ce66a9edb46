#pragma once

#include "trend/trend_line.h"

#include <cstdint>
#include <optional>

namespace qlx8::trend {

// The time range a plot shows and its width in pixel columns.
struct PixelColumns {
    double from = 0;
    double to = 0;
    int count = 1;
};

// Points a column keeps of each piece of a line at most.
inline constexpr std::size_t kPointsPerColumn = 4;

// Reduces a line to what the columns of a plot can show, so drawing it costs the plot's width
// whatever the number of points: of the points of one piece that fall in one column it keeps the
// first, the lowest, the highest and the last, in time order, so spikes and dips stay visible
// and the line meets its neighbours where it did. No piece is joined to another: a break stays
// between the same two points. Points before `from` share a column of their own, as do points
// after `to`, so a line that runs to the plot's edges still does.
class PixelReduction {
public:
    explicit PixelReduction(PixelColumns columns);

    // Points come in time order; `afterBreak`: no line joins the point to the one before.
    void add(const TrendPoint& point, bool afterBreak);
    // The reduced line; the reduction starts empty again.
    TrendLine take();

private:
    // The points a column keeps of one piece, each with its place in that run.
    struct Kept {
        std::size_t at = 0;
        TrendPoint point;
    };
    struct Run {
        std::int64_t column = 0;
        bool afterBreak = false;
        std::size_t count = 0;
        Kept first, low, high, last;
    };

    std::int64_t columnOf(double time) const;
    void flush();

    PixelColumns columns_;
    double perMilli_ = 0;
    std::optional<Run> run_;
    TrendLine line_;
};

// The whole of `line` through a PixelReduction.
TrendLine reduceToColumns(const TrendLine& line, PixelColumns columns);

} // namespace qlx8::trend
