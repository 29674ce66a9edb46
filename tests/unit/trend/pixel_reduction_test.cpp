#include "trend/pixel_reduction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>

using namespace qlx8::trend;

namespace {

struct ReductionCase {
    const char* name;
    TrendLine line;
    PixelColumns columns;
    // Points the reduced line has, where the case fixes it.
    std::optional<std::size_t> expectedSize;
};

// `count` points `step` ms apart from `start`, a slow wave with one spike and one dip. A quarter of a
// millisecond off the round times keeps them off the columns' edges.
TrendLine wave(std::size_t count, double start, double step) {
    TrendLine line;
    for (std::size_t i = 0; i < count; ++i) {
        double value = 50 + 10 * std::sin(static_cast<double>(i) / 5000.0);
        if (i == count / 3)
            value = 999.5;
        if (i == 2 * count / 3)
            value = -88.25;
        line.points.push_back({start + 0.25 + static_cast<double>(i) * step, value});
    }
    return line;
}

// A wave of `count` points broken into pieces of `every` points.
TrendLine broken(std::size_t count, std::size_t every) {
    TrendLine line = wave(count, 0, 10);
    for (std::size_t at = every; at < count; at += every)
        line.breaks.push_back(at);
    return line;
}

ReductionCase spikeAndDip() {
    return {"SpikesAndDipsOfManyPointsPerColumn", wave(100000, 0, 10), {0, 1e6, 800}, std::nullopt};
}

std::vector<ReductionCase> cases() {
    TrendLine oneColumn = wave(1000, 1000, 0.5);
    return {
        {"Empty", {}, {0, 1000, 800}, 0},
        {"OnePoint", {{{500, 1}}, {}}, {0, 1000, 800}, 1},
        {"FewerPointsThanColumnsStayAsTheyAre", wave(500, 0, 2), {0, 1000, 800}, 500},
        {"AllPointsInOneColumn", oneColumn, {1000, 1000 + 800 * 500.0, 800}, kPointsPerColumn},
        spikeAndDip(),
        {"PointsEitherSideOfTheRange", wave(20000, -5000, 10), {0, 150000, 800}, std::nullopt},
        {"BreaksEveryFewPoints", broken(30000, 7), {0, 300000, 800}, std::nullopt},
        {"ABreakInsideAColumn", broken(30000, 5000), {0, 300000, 80}, std::nullopt},
        {"AnEmptyRangeStillKeepsTheEnds", wave(1000, 0, 1), {500, 500, 800}, std::nullopt},
    };
}

class PixelReductionCases : public ::testing::TestWithParam<ReductionCase> {};

// What any reduction must keep, checked point by point against the line it came from: its points
// are the line's own in time order; of the points of one piece in one column it keeps at most
// kPointsPerColumn, among them the first, the last, the lowest and the highest; it breaks exactly
// where the line's pieces change.
TEST_P(PixelReductionCases, KeepsEachColumnsEndsAndExtremesAndEveryBreak) {
    const ReductionCase& c = GetParam();
    const TrendLine reduced = reduceToColumns(c.line, c.columns);
    if (c.expectedSize) {
        EXPECT_EQ(reduced.points.size(), *c.expectedSize);
    }

    std::vector<std::size_t> pieceOf(c.line.points.size());
    for (std::size_t i = 1; i < c.line.points.size(); ++i)
        pieceOf[i] =
            pieceOf[i - 1] + (std::binary_search(c.line.breaks.begin(), c.line.breaks.end(), i) ? 1 : 0);
    const double width = c.columns.to - c.columns.from;
    const auto columnOf = [&](double time) -> long {
        if (time < c.columns.from)
            return -1;
        if (time > c.columns.to)
            return c.columns.count;
        if (width <= 0)
            return 0;
        return std::min<long>(
            static_cast<long>(std::floor((time - c.columns.from) / width * c.columns.count)),
            c.columns.count - 1);
    };
    // Where each reduced point came from.
    std::vector<std::size_t> source;
    std::size_t next = 0;
    for (const TrendPoint& p : reduced.points) {
        while (next < c.line.points.size() &&
               (c.line.points[next].time != p.time || c.line.points[next].value != p.value))
            ++next;
        ASSERT_LT(next, c.line.points.size()) << "a point not of the line, or out of order, at " << p.time;
        source.push_back(next++);
    }
    using Cell = std::pair<std::size_t, long>; // piece and column
    std::map<Cell, std::vector<std::size_t>> given, kept;
    for (std::size_t i = 0; i < c.line.points.size(); ++i)
        given[{pieceOf[i], columnOf(c.line.points[i].time)}].push_back(i);
    for (const std::size_t i : source)
        kept[{pieceOf[i], columnOf(c.line.points[i].time)}].push_back(i);
    EXPECT_EQ(kept.size(), given.size()) << "a column of a piece lost all its points";
    for (const auto& [cell, indices] : given) {
        const std::vector<std::size_t>& k = kept[cell];
        ASSERT_FALSE(k.empty());
        EXPECT_LE(k.size(), kPointsPerColumn);
        EXPECT_EQ(k.front(), indices.front());
        EXPECT_EQ(k.back(), indices.back());
        const auto byValue = [&](std::size_t a, std::size_t b) {
            return c.line.points[a].value < c.line.points[b].value;
        };
        const double low = c.line.points[*std::min_element(indices.begin(), indices.end(), byValue)].value;
        const double high = c.line.points[*std::max_element(indices.begin(), indices.end(), byValue)].value;
        EXPECT_EQ(c.line.points[*std::min_element(k.begin(), k.end(), byValue)].value, low);
        EXPECT_EQ(c.line.points[*std::max_element(k.begin(), k.end(), byValue)].value, high);
    }
    std::vector<std::size_t> expectedBreaks;
    for (std::size_t r = 1; r < source.size(); ++r) {
        if (pieceOf[source[r]] != pieceOf[source[r - 1]])
            expectedBreaks.push_back(r);
    }
    EXPECT_EQ(reduced.breaks, expectedBreaks);
}

INSTANTIATE_TEST_SUITE_P(Lines, PixelReductionCases, ::testing::ValuesIn(cases()),
                         [](const auto& instance) { return std::string(instance.param.name); });

// However many points, the plot gets a few per column, the spike and the dip among them.
TEST(PixelReduction, ManyPointsBecomeAFewPerColumn) {
    const ReductionCase c = spikeAndDip();
    const TrendLine reduced = reduceToColumns(c.line, c.columns);
    EXPECT_LE(reduced.points.size(), kPointsPerColumn * static_cast<std::size_t>(c.columns.count));
    const auto has = [&](double value) {
        return std::any_of(reduced.points.begin(), reduced.points.end(),
                           [&](const TrendPoint& p) { return p.value == value; });
    };
    EXPECT_TRUE(has(999.5));
    EXPECT_TRUE(has(-88.25));
}

} // namespace
