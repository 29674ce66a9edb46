#pragma once

#include <cstddef>
#include <vector>

namespace qlx8::trend {

// A point of a series: milliseconds since the epoch and the value.
struct TrendPoint {
    double time = 0;
    double value = 0;
};

// The points of a series in time order, in pieces: a piece begins at each index of `breaks`
// (ascending), and no line is drawn from the point before it.
struct TrendLine {
    std::vector<TrendPoint> points;
    std::vector<std::size_t> breaks;
};

} // namespace qlx8::trend
