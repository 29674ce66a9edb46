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

} // namespace
