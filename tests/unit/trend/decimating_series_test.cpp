/*
 * Checks DecimatingSeries, a time series whose size stays bounded as points are added. The recent
 * span is kept point for point, older points are thinned while extremes survive, and breakLine
 * marks gaps that line() and visit() must report. The tests feed long runs of points a second
 * apart and compare points(), line(), visit() and timeSpan() with each other and with what was
 * added.
 */
#include "trend/decimating_series.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace qlx8::trend;

namespace {

// Times are in milliseconds, so a second is 1000.
constexpr double kSecond = 1000;

// A week of one point a second, a slow sine-like ramp with one spike and one dip far in the past.
TEST(DecimatingSeries, AWeekStaysWithinItsCapsAndKeepsTheExtremesInTimeOrder) {
    const DecimationLimits limits;
    DecimatingSeries series(limits);
    // 604800 points, one per second.
    const int seconds = 7 * 24 * 3600;
    const int spikeAt = 3600, dipAt = 2 * 24 * 3600;
    std::size_t largest = 0;
    for (int s = 0; s < seconds; ++s) {
        // A ramp from 50 up to just under 60 that restarts every 600 seconds, so only the spike
        // and the dip stand out as extremes.
        double value = 50 + (s % 600) / 60.0;
        if (s == spikeAt)
            value = 999.5;
        if (s == dipAt)
            value = -88.25;
        series.add({s * kSecond, value});
        // The size is checked after every add, not only at the end, so the bound must hold
        // throughout.
        largest = std::max(largest, series.size());
    }
    EXPECT_LE(largest, limits.recentCap + 2 * limits.bucketCap);
    const std::vector<TrendPoint> points = series.points();
    EXPECT_EQ(points.size(), series.size());
    EXPECT_TRUE(std::is_sorted(points.begin(), points.end(),
                               [](const TrendPoint& a, const TrendPoint& b) { return a.time < b.time; }));
    const auto has = [&](double time, double value) {
        return std::any_of(points.begin(), points.end(),
                           [&](const TrendPoint& p) { return p.time == time && p.value == value; });
    };
    EXPECT_TRUE(has(spikeAt * kSecond, 999.5));
    EXPECT_TRUE(has(dipAt * kSecond, -88.25));
    // The recent span is there point for point.
    const double recentFrom = (seconds - 1) * kSecond - static_cast<double>(limits.recentSpan.count());
    const auto recent = std::count_if(points.begin(), points.end(),
                                      [&](const TrendPoint& p) { return p.time >= recentFrom; });
    EXPECT_EQ(recent, limits.recentSpan.count() / 1000 + 1);
    // The first point ever added is still there after a week of thinning.
    EXPECT_EQ(points.front().time, 0);
}

TEST(DecimatingSeries, APointOlderThanTheLastIsIgnoredAndClearStartsAfresh) {
    DecimatingSeries series;
    series.add({10 * kSecond, 1});
    // 5 s is before 10 s, so the point is dropped rather than inserted.
    series.add({5 * kSecond, 2});
    ASSERT_EQ(series.points().size(), 1u);
    EXPECT_EQ(series.points().front().value, 1);
    series.clear();
    EXPECT_TRUE(series.empty());
    // After clear, a time earlier than any added before is accepted.
    series.add({1 * kSecond, 3});
    EXPECT_EQ(series.points().size(), 1u);
}

struct BreakCase {
    const char* name;
    // Runs of points a second apart, from their start second; nothing is known between runs.
    std::vector<std::pair<int, int>> runs;
};

class DecimatingSeriesBreaks : public ::testing::TestWithParam<BreakCase> {};

// A break stays a break wherever it ends up: in the recent span, in a bucket, after buckets were
// merged again and again, inside a bucket much wider than the gap, or one every few points.
TEST_P(DecimatingSeriesBreaks, NoLineJoinsPointsAcrossABreak) {
    const BreakCase& c = GetParam();
    // Small limits, so that thinning and repeated merging start within a few thousand points.
    const DecimationLimits limits{std::chrono::seconds(10), 1000, 8, std::chrono::seconds(1)};
    DecimatingSeries series(limits);
    std::size_t largest = 0;
    for (const auto& [start, count] : c.runs) {
        // breakLine is also called before the first run, while the series is still empty.
        series.breakLine();
        for (int s = start; s < start + count; ++s) {
            series.add({s * kSecond, static_cast<double>((s * 37) % 101)});
            largest = std::max(largest, series.size());
        }
    }
    EXPECT_LE(largest, limits.recentCap + 2 * limits.bucketCap);
    // Maps a time to the index of the run it came from; a time in no run fails the test.
    const auto runOf = [&](double time) {
        for (std::size_t r = 0; r < c.runs.size(); ++r) {
            if (time >= c.runs[r].first * kSecond && time < (c.runs[r].first + c.runs[r].second) * kSecond)
                return r;
        }
        ADD_FAILURE() << "a point at " << time << " that was never added";
        return c.runs.size();
    };
    const TrendLine line = series.line();
    EXPECT_EQ(line.points.size(), series.size());
    EXPECT_FALSE(line.breaks.empty());
    EXPECT_TRUE(std::is_sorted(line.breaks.begin(), line.breaks.end()));
    // line.breaks holds the indices of points that start a new stretch; any two neighbours with no
    // break between them must come from the same run.
    for (std::size_t i = 1; i < line.points.size(); ++i) {
        ASSERT_LE(line.points[i - 1].time, line.points[i].time);
        if (!std::binary_search(line.breaks.begin(), line.breaks.end(), i)) {
            EXPECT_EQ(runOf(line.points[i - 1].time), runOf(line.points[i].time))
                << "joined " << line.points[i - 1].time << " and " << line.points[i].time;
        }
    }
}

// 500 runs of three points, one run every five seconds, so a two second gap follows every third
// point.
std::vector<std::pair<int, int>> flakyLink() {
    std::vector<std::pair<int, int>> runs;
    for (int r = 0; r < 500; ++r)
        runs.emplace_back(r * 5, 3);
    return runs;
}

INSTANTIATE_TEST_SUITE_P(Gaps, DecimatingSeriesBreaks,
                         ::testing::Values(BreakCase{"InTheRecentSpan", {{0, 100}, {152, 5}}},
                                           BreakCase{"InTheFirstBuckets", {{0, 100}, {152, 20}}},
                                           BreakCase{"AfterManyMerges", {{0, 500}, {600, 5000}}},
                                           BreakCase{"ShortGapInAWideBucket",
                                                     {{0, 2000}, {2003, 2000}, {4006, 3000}}},
                                           BreakCase{"FlakyLink", flakyLink()}),
                         [](const auto& instance) { return std::string(instance.param.name); });

// Reading a time range in place gives what the whole line has there, with the point either side
// and the breaks between them: from the oldest buckets to the recent span, and across the two.
TEST(DecimatingSeries, AVisitedRangeIsThatSliceOfTheWholeLine) {
    // 300 runs of seven points, one run every ten seconds, each after a break: seconds 0 to 6, 10
    // to 16 and so on.
    const DecimationLimits limits{std::chrono::seconds(100), 1000, 16, std::chrono::seconds(1)};
    DecimatingSeries series(limits);
    for (int r = 0; r < 300; ++r) {
        series.breakLine();
        for (int s = r * 10; s < r * 10 + 7; ++s)
            series.add({s * kSecond, static_cast<double>((s * 37) % 101)});
    }
    const TrendLine whole = series.line();
    const double last = whole.points.back().time;
    // Ranges lie before every point, end at the first point, sit in the middle, are a single
    // instant between points, or lie near and past the end.
    const std::pair<double, double> ranges[] = {
        {-50 * kSecond, -10 * kSecond},
        {-50 * kSecond, 0},
        {100 * kSecond, 700 * kSecond},
        {333.5 * kSecond, 333.5 * kSecond},
        {last - 150 * kSecond, last - 20 * kSecond},
        {last - 50 * kSecond, last},
        {last - 3 * kSecond, last + 10 * kSecond},
        {last + 1, last + 10 * kSecond},
    };
    for (const auto& [from, to] : ranges) {
        SCOPED_TRACE(testing::Message() << "from " << from << " to " << to);
        const auto byTime = [](const TrendPoint& p, double t) { return p.time < t; };
        // The expected points are those within [from, to] plus one neighbour on either side where
        // one exists; for 333.5 s that is just the points at 333 and 334.
        auto first = std::lower_bound(whole.points.begin(), whole.points.end(), from, byTime);
        auto end = std::upper_bound(whole.points.begin(), whole.points.end(), to,
                                    [](double t, const TrendPoint& p) { return t < p.time; });
        if (first != whole.points.begin())
            --first;
        if (end != whole.points.end())
            ++end;
        const auto begin = static_cast<std::size_t>(first - whole.points.begin());
        std::vector<std::pair<double, double>> expected;
        std::vector<std::size_t> expectedBreaks;
        for (auto p = first; p < end; ++p) {
            const auto at = static_cast<std::size_t>(p - whole.points.begin());
            // A break on the slice's first point is not expected, since nothing before it in the
            // slice could be joined to it.
            if (at > begin && std::binary_search(whole.breaks.begin(), whole.breaks.end(), at))
                expectedBreaks.push_back(expected.size());
            expected.emplace_back(p->time, p->value);
        }
        std::vector<std::pair<double, double>> visited;
        std::vector<std::size_t> breaks;
        series.visit(from, to, [&](const TrendPoint& p, bool afterBreak) {
            if (afterBreak)
                breaks.push_back(visited.size());
            visited.emplace_back(p.time, p.value);
        });
        EXPECT_EQ(visited, expected);
        EXPECT_EQ(breaks, expectedBreaks);
    }
    // timeSpan is the first and last point times; an empty series has none.
    EXPECT_EQ(series.timeSpan(), std::pair(whole.points.front().time, last));
    EXPECT_EQ(DecimatingSeries().timeSpan(), std::nullopt);
}

} // namespace
