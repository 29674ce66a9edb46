/*
 * Checks the axis marks of the program curve. CurveScale maps the profile's minutes and tenths
 * onto the curve area. timeTicks and valueTicks then pick labelled marks on that scale, each with
 * its pixel and its text.
 */
#include "program_editor/curve_axes.h"

#include <gtest/gtest.h>

using namespace qlx8::program_editor;

namespace {

// These are the three arguments of CurveScale: the highest and lowest set values in tenths, and
// the total run time in minutes.
struct ScaleCase {
    const char* name;
    std::int64_t highest, lowest, total;
};

// Programs short and long, flat and steep, below zero too.
constexpr ScaleCase kScales[] = {
    {"an hour", 1500, 300, 60},
    {"four and a half hours", 2500, 250, 270},
    {"one minute", 1000, 1000, 1},
    {"ten weeks", 12000, -500, 100000},
    {"a tenth apart", 1001, 1000, 560},
    {"below zero", -50, -1999, 900},
    {"the whole register", 32767, -32768, 0xFFFF * 64},
};

} // namespace

TEST(CurveAxes, AnHourReadsEveryTenMinutesAndFiftyDegrees) {
    // A 60-minute program with values from 30.0 to 150.0 gets seven time marks, one every ten
    // minutes from 0:00 to 1:00. It gets value marks every 50.0, from the top down. Each mark sits
    // where the scale itself places that minute or value.
    const CurveScale scale(1500, 300, 60);
    const std::vector<AxisTick> time = timeTicks(scale);
    ASSERT_EQ(time.size(), 7u);
    EXPECT_EQ(time[0], (AxisTick{0, "0:00"}));
    EXPECT_EQ(time[1], (AxisTick{static_cast<int>(scale.x(10)), "0:10"}));
    EXPECT_EQ(time[6], (AxisTick{static_cast<int>(scale.x(60)), "1:00"}));
    EXPECT_EQ(valueTicks(scale), (std::vector<AxisTick>{{static_cast<int>(scale.y(1500)), "150.0"},
                                                        {static_cast<int>(scale.y(1000)), "100.0"},
                                                        {static_cast<int>(scale.y(500)), "50.0"}}));
}

// Every scale has marks inside the curve area, in order, far enough apart to be read.
TEST(CurveAxes, MarksLieInTheAreaApartAndInOrder) {
    // Time marks must start at 0:00 and stay at least 56 pixels apart, and value marks at least 20
    // apart. All marks must lie inside kCurveWidth and kCurveHeight. This must hold even for a
    // flat one-minute program, or for the full 16-bit value range over 0xFFFF * 64 minutes.
    for (const ScaleCase& c : kScales) {
        const CurveScale scale(c.highest, c.lowest, c.total);
        const std::vector<AxisTick> time = timeTicks(scale);
        const std::vector<AxisTick> values = valueTicks(scale);
        ASSERT_FALSE(time.empty()) << c.name;
        ASSERT_FALSE(values.empty()) << c.name;
        EXPECT_EQ(time.front().label, "0:00") << c.name;
        for (std::size_t i = 0; i < time.size(); ++i) {
            EXPECT_GE(time[i].pixel, 0) << c.name;
            EXPECT_LT(time[i].pixel, kCurveWidth) << c.name;
            if (i > 0) {
                EXPECT_GE(time[i].pixel - time[i - 1].pixel, 56) << c.name << " " << time[i].label;
            }
        }
        for (std::size_t i = 0; i < values.size(); ++i) {
            EXPECT_GE(values[i].pixel, 0) << c.name;
            EXPECT_LT(values[i].pixel, kCurveHeight) << c.name;
            if (i > 0) {
                EXPECT_GE(values[i].pixel - values[i - 1].pixel, 20) << c.name << " " << values[i].label;
            }
        }
    }
}
