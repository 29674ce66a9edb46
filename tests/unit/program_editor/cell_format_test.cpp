/*
 * Checks the text shown in program grid cells and the parsing of what is typed into them. Set
 * values are tenths shown with one decimal. Execute times are minutes shown as hours and minutes.
 * Links show a pattern or one of the two program ends.
 */
#include "program_editor/cell_format.h"

#include <gtest/gtest.h>

using namespace qlx8::program_editor;

// -5 tenths has a whole part of 0, yet its text must still read -0.5.
TEST(CellFormat, SetValuesShowOneDecimalAndKeepTheSignOfSmallNegatives) {
    const std::pair<int, const char*> cases[] = {
        {70, "7.0"},   {-5, "-0.5"},        {123, "12.3"},     {0, "0.0"},
        {-35, "-3.5"}, {-32768, "-3276.8"}, {32767, "3276.7"},
    };
    for (const auto& [tenths, text] : cases)
        EXPECT_EQ(setValueText(tenths), text) << tenths;
}

// 1000 minutes is 16 hours 40. With clip set the hours show as 15; without it they show the full
// 16. A negative time keeps its minus ahead of both fields.
TEST(CellFormat, ExecuteTimesShowHoursAndMinutesWithTwoDigits) {
    struct Case {
        int minutes;
        bool clip;
        const char* text;
    };
    const Case cases[] = {
        {5, false, "00:05"},   {959, false, "15:59"},  {60, false, "01:00"},
        {1000, true, "15:40"}, {1000, false, "16:40"}, {-5, false, "-00:05"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(execTimeText(c.minutes, c.clip), c.text) << c.minutes;
}

// Only 0 to 9 get names; any other number, negatives included, is shown as it is.
TEST(CellFormat, LinksNamePatternsAndTheTwoEnds) {
    const std::pair<int, const char*> cases[] = {{0, "Pattern 0"}, {7, "Pattern 7"}, {8, "Prog End"},
                                                 {9, "Run Stop"},  {12, "12"},       {-1, "-1"}};
    for (const auto& [link, text] : cases)
        EXPECT_EQ(linkText(link), text);
}

TEST(CellFormat, TypedSetValues) {
    struct Case {
        const char* typed;
        const char* shown; // nullptr: refused
        int tenths;
    };
    // The shown text is the typed text cut or padded to one decimal, with leading zeros kept, and
    // the tenths are that number times ten. Each refusal carries a non-empty error. The range
    // message names -3276.8 to 3276.7 because the result must fit a signed 16-bit register.
    const Case cases[] = {
        {"7", "7.0", 70},
        {"-0.5", "-0.5", -5},
        {"12.34", "12.3", 123},
        {"-3.5", "-3.5", -35},
        {"12", "12.0", 120},
        {"12.", "12.0", 120},  // a point with no digit after it counts as none
        {"1..5", "1.0", 10},   // a second point right after the first: no decimal
        {"12.3x", nullptr, 0}, // checked past the decimal too
        {"1-2", nullptr, 0},   // a minus only in front
        {"", nullptr, 0},
        {"-", nullptr, 0},
        {".", nullptr, 0},
        {"3276.7", "3276.7", 32767},
        {"-3276.8", "-3276.8", -32768},
        {"3276.8", nullptr, 0}, // beyond a 16-bit register: refused, never wrapped
        {"-3276.9", nullptr, 0},
        {"99999999999999999999", nullptr, 0},
        {"0003.5", "0003.5", 35},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const SetValueParse parse = parseSetValue(c.typed);
        if (c.shown == nullptr) {
            EXPECT_FALSE(parse.entry);
            EXPECT_FALSE(parse.error.empty());
            continue;
        }
        ASSERT_TRUE(parse.entry) << parse.error;
        EXPECT_EQ(parse.entry->shown, c.shown);
        EXPECT_EQ(parse.entry->tenths, c.tenths);
    }
    EXPECT_NE(parseSetValue("3276.8").error.find("-3276.8 to 3276.7"), std::string::npos);
}

TEST(CellFormat, TypedLoopCounts) {
    // The second argument is the value kept when the text is not a number, which is 4 here for
    // "abc", "" and "5x". Numbers are held to 0..99, so 150 and the 20-digit figure give 99, and
    // -3 gives 0.
    const std::pair<const char*, int> cases[] = {
        {"150", 99}, {"99", 99}, {"0", 0},
        {"7", 7},    {"abc", 4}, {"", 4},
        {"5x", 4},   {"-3", 0},  {"99999999999999999999", 99},
    };
    for (const auto& [typed, stored] : cases)
        EXPECT_EQ(parseLoopCount(typed, 4), stored) << typed;
}
