/*
 * Tests parseStationList, which reads comma-separated stations and ranges within 1 to 247 into a
 * sorted list without repeats, and stationListText, which writes such a list back.
 */
#include "line/station_list.h"

#include <gtest/gtest.h>

namespace qlx8::line {
namespace {

TEST(StationList, ReadsAddressesAndRangesInOrderWithoutRepeats) {
    const struct {
        const char* text;
        std::vector<int> stations;
    } cases[] = {
        {"1", {1}},     {"1,2,5", {1, 2, 5}}, {"5-8", {5, 6, 7, 8}}, {"17,1-2,5,2", {1, 2, 5, 17}},
        {"247", {247}}, {"3-3", {3}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseStationList(c.text), c.stations) << c.text;
        // Writing each list and parsing the text again must give the same list.
        EXPECT_EQ(parseStationList(stationListText(c.stations)), c.stations) << c.text;
    }
}

TEST(StationList, RefusesAnythingElse) {
    // Spaces, empty items, reversed or open ranges, decimals and any address outside 1 to 247 all
    // make the parse give no value.
    for (const char* text :
         {"", "0", "248", "9-5", "1,,2", "5-", "-5", "1-2-3", " 1", "1,", "a", "1.5", "0-3"})
        EXPECT_FALSE(parseStationList(text)) << text;
}

TEST(StationList, WritesRunsOfThreeOrMoreAsRanges) {
    // A run of only two, such as 1,2, stays as separate addresses, and an empty list writes as
    // empty text.
    EXPECT_EQ(stationListText({1, 2, 5, 6, 7, 8, 17}), "1,2,5-8,17");
    EXPECT_EQ(stationListText({}), "");
}

} // namespace
} // namespace qlx8::line
