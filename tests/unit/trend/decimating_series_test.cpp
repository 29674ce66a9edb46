#include "trend/decimating_series.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace qlx8::trend;

namespace {

constexpr double kSecond = 1000;

// A week of one point a second, a slow sine-like ramp with one spike and one dip far in the past.
TEST(DecimatingSeries, AWeekStaysWithinItsCapsAndKeepsTheExtremesInTimeOrder) {
    const DecimationLimits limits;
    DecimatingSeries series(limits);
    const int seconds = 7 * 24 * 3600;
    const int spikeAt = 3600, dipAt = 2 * 24 * 3600;
    std::size_t largest = 0;
    for (int s = 0; s < seconds; ++s) {
        double value = 50 + (s % 600) / 60.0;
        if (s == spikeAt)
            value = 999.5;
        if (s == dipAt)
            value = -88.25;
        series.add({s * kSecond, value});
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
    const double recentFrom = (seconds - 1) * kSecond - limits.recentSpan.count();
    const auto recent = std::count_if(points.begin(), points.end(),
                                      [&](const TrendPoint& p) { return p.time >= recentFrom; });
    EXPECT_EQ(recent, limits.recentSpan.count() / 1000 + 1);
    EXPECT_EQ(points.front().time, 0);
}

TEST(DecimatingSeries, APointOlderThanTheLastIsIgnoredAndClearStartsAfresh) {
    DecimatingSeries series;
    series.add({10 * kSecond, 1});
    series.add({5 * kSecond, 2});
    ASSERT_EQ(series.points().size(), 1u);
    EXPECT_EQ(series.points().front().value, 1);
    series.clear();
    EXPECT_TRUE(series.empty());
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
    const DecimationLimits limits{std::chrono::seconds(10), 1000, 8, std::chrono::seconds(1)};
    DecimatingSeries series(limits);
    std::size_t largest = 0;
    for (const auto& [start, count] : c.runs) {
        series.breakLine();
        for (int s = start; s < start + count; ++s) {
            series.add({s * kSecond, static_cast<double>((s * 37) % 101)});
            largest = std::max(largest, series.size());
        }
    }
    EXPECT_LE(largest, limits.recentCap + 2 * limits.bucketCap);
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
    for (std::size_t i = 1; i < line.points.size(); ++i) {
        ASSERT_LE(line.points[i - 1].time, line.points[i].time);
        if (!std::binary_search(line.breaks.begin(), line.breaks.end(), i)) {
            EXPECT_EQ(runOf(line.points[i - 1].time), runOf(line.points[i].time))
                << "joined " << line.points[i - 1].time << " and " << line.points[i].time;
        }
    }
}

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
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
