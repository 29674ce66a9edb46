/*
 * Checks profileCurve, which walks a program along its link chain from a start pattern and step.
 * It turns each step's time and set value into line segments, each with a pen colour. The colour
 * shows where the walk is: green for the lead-in, blue and then navy where the chain loops back,
 * and olive after Prog End or Run Stop.
 */
#include "program_editor/profile_curve.h"

#include <gtest/gtest.h>

#include <climits>

using namespace qlx8::program_editor;
using namespace qlx8::model;
using qlx8::device::Rgb;

namespace {

// Pattern p runs its steps 0..last with the given time and set value each, then links on.
void setPattern(ProgramData& program, int p, int last, int minutes, int tenths, int link, int loops = 0) {
    program.maxStep[p] = last;
    for (int s = 0; s <= last; ++s) {
        program.execTime[p][s] = minutes;
        // Each step is one tenth higher than the one before, so every step of a pattern has its
        // own value.
        program.setValue[p][s] = tenths + s;
    }
    program.linkPattern[p] = link;
    program.loopCount[p] = loops;
}

// Reduces the lines to their sequence of pens, merging neighbours of the same colour, so cases
// compare colour order rather than segment counts.
std::vector<Rgb> pens(const CurvePicture& picture) {
    std::vector<Rgb> result;
    for (const CurveLine& line : picture.lines) {
        if (result.empty() || !(result.back() == line.pen))
            result.push_back(line.pen);
    }
    return result;
}

} // namespace

// When every step has zero minutes there is no width to draw, so the picture is marked as not
// drawn.
TEST(ProfileCurve, AProgramThatRunsNoTimeDrawsNothing) {
    ProgramData program;
    setPattern(program, 0, 7, 0, 100, 1);
    setPattern(program, 1, 7, 0, 200, 8);
    const CurvePicture picture = profileCurve(program, 0, 0);
    EXPECT_FALSE(picture.drawn);
    EXPECT_TRUE(picture.lines.empty());
}

TEST(ProfileCurve, APatternLinkedToItselfIsBlueThenNavyToTheRightEdge) {
    ProgramData program;
    // Three steps of 10 minutes make one 30-minute run, which reaches x = 540 at 18 pixels a
    // minute. The third line closes that run in blue, and the repeats continue in navy up to the
    // edge at 560.
    setPattern(program, 2, 2, 10, 300, 2);
    const CurvePicture picture = profileCurve(program, 2, 0);
    ASSERT_TRUE(picture.drawn);
    EXPECT_EQ(pens(picture), (std::vector<Rgb>{kCurveBlue, kCurveNavy}));
    EXPECT_EQ(picture.lines.front().from.x, 0);
    EXPECT_EQ(picture.lines[2].to.x, 540) << "one run is 30 minutes at 18 pixels each";
    EXPECT_EQ(picture.lines[2].pen, kCurveBlue);
    EXPECT_EQ(picture.lines.back().to.x, 560);
}

TEST(ProfileCurve, AChainEndingInProgEndOrRunStopEndsWithTheOliveLine) {
    for (int end : {8, 9}) {
        SCOPED_TRACE(end);
        ProgramData program;
        // Two 30-minute patterns make 60 minutes, and the second pattern ends at x = 540. The
        // highest value, 19.0, lies at y = 2 and the lowest, 10.0, at y = 92. After the end, the
        // olive line runs flat to x = 558.
        setPattern(program, 0, 0, 30, 100, 1);
        setPattern(program, 1, 0, 30, 190, end);
        const CurvePicture picture = profileCurve(program, 0, 0);
        ASSERT_TRUE(picture.drawn);
        EXPECT_EQ(pens(picture), (std::vector<Rgb>{kCurveGreen, kCurveOlive}));
        const CurveLine& last = picture.lines.back();
        EXPECT_EQ(last.to.x, 558);
        EXPECT_EQ(last.to.y, last.from.y);
        EXPECT_EQ(picture.lines[1].to, (CurvePoint{540, 2})) << "the highest value sits at the top";
        EXPECT_EQ(picture.lines[0].to.y, 92) << "the lowest at the bottom";
    }
}

TEST(ProfileCurve, ARepeatedChainTurnsBlueAtTheEndPatternAndNavyWhenItComesBack) {
    ProgramData program;
    // Pattern 0 runs once, in green; after that the chain loops between patterns 1 and 2.
    setPattern(program, 0, 0, 10, 100, 1);
    setPattern(program, 1, 0, 10, 200, 2);
    setPattern(program, 2, 0, 10, 300, 1); // 0 -> 1 -> 2 -> 1 ...
    EXPECT_EQ(pens(profileCurve(program, 0, 0)), (std::vector<Rgb>{kCurveGreen, kCurveBlue, kCurveNavy}));
}

// Entries no controller holds, from a file or the link: the walk stays inside the table, ends,
// and every point lies inside the drawing's reach.
TEST(ProfileCurve, EntriesOutOfRangeAreClampedForDrawingOnly) {
    // Every pattern gets the same out-of-range entry, and in every case one set value is INT_MAX.
    // The drawing must clamp these values without writing them back. Each end point must stay
    // within x 0..560 and y ±2240, and the line count must stay within 561 × 100 × 8. maxStep and
    // execTime must keep their values.
    struct Case {
        const char* name;
        int maxStep, link, loops, minutes, tenths, startPattern, startStep;
    };
    const Case cases[] = {
        {"last step too high", 99, 8, 0, 10, 5, 0, 0},  {"last step negative", -3, 8, 0, 10, 5, 0, 0},
        {"link negative", 7, -1, 0, 10, 5, 0, 0},       {"link too high", 7, 42, 0, 10, 5, 0, 0},
        {"negative loops", 7, 0, -5, 10, 5, 0, 0},      {"huge loops", 7, 0, INT_MAX, 1, 5, 0, 0},
        {"huge times", 7, 0, 0, INT_MAX, 5, 0, 0},      {"negative times", 7, 0, 0, -100, 5, 0, 0},
        {"extreme values", 7, 0, 0, 10, INT_MIN, 0, 0}, {"start out of range", 7, 0, 0, 10, 5, 12, -4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramData program;
        for (int p = 0; p < 8; ++p)
            setPattern(program, p, 7, c.minutes, c.tenths, c.link, c.loops);
        program.maxStep.fill(c.maxStep);
        program.setValue[3][3] = INT_MAX;
        const ProgramData before = program;
        const CurvePicture picture = profileCurve(program, c.startPattern, c.startStep);
        for (const CurveLine& line : picture.lines) {
            EXPECT_GE(line.to.x, 0);
            EXPECT_LE(line.to.x, 560);
            EXPECT_GE(line.to.y, -2240);
            EXPECT_LE(line.to.y, 2240);
        }
        EXPECT_LE(picture.lines.size(), 561u * 100u * 8u);
        EXPECT_EQ(program.maxStep, before.maxStep) << "the table itself is not changed";
        EXPECT_EQ(program.execTime, before.execTime);
    }
}
