#include "trend/gap_finder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace qlx8::trend;
using namespace std::chrono;

namespace {

struct GapCase {
    const char* name;
    std::vector<int> intervals;          // milliseconds from each row to the next
    std::vector<std::size_t> newLinkAt;  // rows that start a new link
    std::vector<std::size_t> gapsBefore; // rows a gap is expected before
};

std::vector<int> repeated(std::vector<int> intervals, int interval, int times) {
    intervals.insert(intervals.end(), static_cast<std::size_t>(times), interval);
    return intervals;
}

class GapFinderCases : public ::testing::TestWithParam<GapCase> {};

TEST_P(GapFinderCases, APauseWellBeyondTheRowsOwnPaceIsAGap) {
    const GapCase& c = GetParam();
    GapFinder gaps;
    system_clock::time_point time = sys_days(year(2026) / 12 / 12);
    std::vector<std::size_t> found;
    const auto row = [&](std::size_t n) {
        const bool newLink = std::find(c.newLinkAt.begin(), c.newLinkAt.end(), n) != c.newLinkAt.end();
        if (gaps.gapBefore(time, newLink))
            found.push_back(n);
    };
    row(0);
    for (std::size_t n = 0; n < c.intervals.size(); ++n) {
        time += milliseconds(c.intervals[n]);
        row(n + 1);
    }
    EXPECT_EQ(found, c.gapsBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, GapFinderCases,
    ::testing::Values(
        // A scan cycle of half a second and a port lost for 52 s.
        GapCase{"PortLost", repeated(repeated(repeated({}, 500, 20), 52000, 1), 600, 20), {}, {21}},
        // A log written every 5 s: 12 s is a late row, 20 s a gap.
        GapCase{"SlowLog",
                repeated(repeated(repeated(repeated({}, 5000, 10), 12000, 1), 5000, 10), 20000, 1),
                {},
                {22}},
        // A fast scan: a pause of 1.5 s is too short to show, 2.5 s is not.
        GapCase{"FastScan",
                repeated(repeated(repeated(repeated({}, 100, 20), 1500, 1), 100, 20), 2500, 1),
                {},
                {42}},
        // Reconnected quickly: the new link's first row follows a gap however short the pause.
        GapCase{"NewLink", repeated({}, 500, 10), {6}, {6}},
        // Two gaps close together are both found.
        GapCase{"TwoGaps",
                repeated(repeated(repeated(repeated({}, 500, 15), 10000, 1), 500, 2), 10000, 1),
                {},
                {16, 19}}),
    [](const auto& instance) { return std::string(instance.param.name); });

// The pace itself slows (a lower baud rate): after a few rows it is the usual one again.
TEST(GapFinder, ASlowerPaceIsLearned) {
    GapFinder gaps;
    system_clock::time_point time{};
    for (int n = 0; n < 30; ++n)
        EXPECT_FALSE(gaps.gapBefore(time += milliseconds(300))) << n;
    int found = 0;
    for (int n = 0; n < 30; ++n)
        found += gaps.gapBefore(time += seconds(4)) ? 1 : 0;
    EXPECT_GT(found, 0);
    for (int n = 0; n < 30; ++n)
        EXPECT_FALSE(gaps.gapBefore(time += seconds(4))) << n;
}

} // namespace
