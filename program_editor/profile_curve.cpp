/*
 * Plots a program's set-value profile from a start pattern and step. A first walk, measure, goes
 * once through steps, repeats and links until the end code or a pattern reached again; it yields
 * the value range, the total minutes and where it stopped, and CurveScale maps these onto the
 * area. A second walk draws each step as a Pen line, goes on through any cycle until the right
 * edge and changes colour as it goes.
 */
#include "program_editor/profile_curve.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

namespace qlx8::program_editor {

namespace {

constexpr int kEnd = 8; // "Prog End"; "Run Stop" ends the walk the same way
constexpr int kMostLoops = 99;
constexpr std::int64_t kMostMinutes = 0xFFFF; // what one register can hold
constexpr int kMostVisits = kCurveWidth;
constexpr int kOliveEnd = kCurveWidth - 2;

// The table as the walk sees it: every index and count within what the controller accepts.
struct Walk {
    const model::ProgramData& program;

    // Entries outside the controller's ranges are clamped: runs fall in 1..100, and a link of 9 or
    // more counts as the end code 8.
    int lastStep(int p) const { return std::clamp(program.maxStep[p], 0, 7); }
    int runs(int p) const { return std::clamp(program.loopCount[p], 0, kMostLoops) + 1; }
    int next(int p) const { return std::min(std::clamp(program.linkPattern[p], 0, 9), kEnd); }
    std::int64_t minutes(int p, int s) const {
        return std::clamp<std::int64_t>(program.execTime[p][s], 0, kMostMinutes);
    }
    std::int64_t value(int p, int s) const { return program.setValue[p][s]; }
};

struct Measure {
    std::int64_t highest = 0;
    std::int64_t lowest = 0;
    std::int64_t total = 0;
    int endPattern = kEnd;
};

Measure measure(const Walk& walk, int start, int startStep) {
    Measure m;
    m.highest = m.lowest = walk.value(start, startStep);
    std::array<bool, model::kPatternCount> visited{};
    int p = start;
    int runsLeft = walk.runs(p);
    bool first = true;
    while (true) {
        visited[p] = true;
        std::int64_t sum = 0;
        for (int s = first ? startStep : 0; s <= walk.lastStep(p); ++s) {
            sum += walk.minutes(p, s);
            m.highest = std::max(m.highest, walk.value(p, s));
            m.lowest = std::min(m.lowest, walk.value(p, s));
        }
        first = false;
        m.total += sum;
        if (--runsLeft > 0) {
            // Unmarking lets the test below pass while repeats remain; a link back to a pattern
            // already done ends the walk.
            visited[p] = false; // the pattern runs again
        } else {
            p = walk.next(p);
            if (p == kEnd)
                break;
            runsLeft = walk.runs(p);
        }
        if (visited[p])
            break;
    }
    // Where the walk stopped: 8 at the end code, else the pattern a link led back to.
    m.endPattern = p;
    return m;
}

int toPixel(std::int64_t v) {
    constexpr std::int64_t kFar = std::int64_t{4} * kCurveWidth; // well outside the area on either side
    return static_cast<int>(std::clamp<std::int64_t>(v, -kFar, kFar));
}

// Lines are drawn until one reaches the right edge; that one is cut at the edge.
class Pen {
public:
    Pen(CurvePicture& picture, CurvePoint at, device::Rgb colour)
        : picture_(picture), at_(at), colour_(colour) {}

    void setColour(device::Rgb colour) { colour_ = colour; }
    bool atEdge() const { return at_.x >= kCurveWidth; }
    int y() const { return at_.y; }

    void lineTo(std::int64_t x, std::int64_t y) {
        if (x > kCurveWidth) {
            // Cut where the line crosses the edge: y at the edge, in 64-bit.
            const std::int64_t dx = x - at_.x;
            // A line from 40 pixels left of the edge to 40 pixels right of it ends at the edge,
            // halfway between its two y values.
            y = at_.y + (y - at_.y) * (kCurveWidth - at_.x) / dx;
            x = kCurveWidth;
        }
        const CurvePoint to{toPixel(x), toPixel(y)};
        picture_.lines.push_back({at_, to, colour_});
        at_ = to;
    }

private:
    CurvePicture& picture_;
    CurvePoint at_;
    device::Rgb colour_;
};

} // namespace

CurveScale::CurveScale(std::int64_t highestTenths, std::int64_t lowestTenths, std::int64_t totalMinutes)
    : highest(highestTenths), lowest(lowestTenths), total(totalMinutes) {
    // A flat curve counts as a range of 1, so nothing divides by zero.
    const std::int64_t range = highest == lowest ? 1 : highest - lowest;
    if (range > kUsableHeight)
        yDivisor = (range + kUsableHeight - 1) / kUsableHeight;
    else
        yFactor = kUsableHeight / range;
    if (total > kCurveWidth)
        xDivisor = (total + kCurveWidth - 1) / kCurveWidth;
    else
        xFactor = kCurveWidth / total;
}

std::int64_t CurveScale::y(std::int64_t v) const {
    const std::int64_t drop = highest - v;
    return (yDivisor != 0 ? drop / yDivisor : drop * yFactor) + kTop;
}

std::int64_t CurveScale::x(std::int64_t t) const {
    return xDivisor != 0 ? t / xDivisor : t * xFactor;
}

CurvePicture profileCurve(const model::ProgramData& program, int startPattern, int startStep) {
    const Walk walk{program};
    const int start = std::clamp(startPattern, 0, 7);
    const int firstStep = std::clamp(startStep, 0, 7);
    const Measure m = measure(walk, start, firstStep);
    CurvePicture picture;
    // Nothing is plotted when the pass takes no time; returning here also keeps CurveScale from
    // dividing the width by a zero total.
    if (m.total == 0)
        return picture;
    picture.drawn = true;
    picture.scale = CurveScale(m.highest, m.lowest, m.total);
    const CurveScale& scale = picture.scale;
    // Starts at the left edge at the first step's value, blue when the start pattern is where the
    // measured walk stopped.
    Pen pen(picture, {0, toPixel(scale.y(walk.value(start, firstStep)))},
            start == m.endPattern ? kCurveBlue : kCurveGreen);

    std::array<bool, model::kPatternCount> visited{};
    std::int64_t elapsed = 0;
    int p = start;
    bool first = true;
    // Unlike measure, this walk goes on through a cycle, past the scaled total, and the line is
    // cut at the edge. The visit limit ends cycles whose steps all take zero minutes.
    for (int visits = 1; visits <= kMostVisits && !pen.atEdge(); ++visits) {
        visited[p] = true;
        for (int run = 0; run < walk.runs(p) && !pen.atEdge(); ++run) {
            for (int s = first ? firstStep : 0; s <= walk.lastStep(p) && !pen.atEdge(); ++s) {
                // A zero-minute step draws nothing; the next line starts from the previous step's
                // point.
                if (walk.minutes(p, s) == 0)
                    continue;
                elapsed += walk.minutes(p, s);
                // Each step ramps straight from the previous point to its set value at the end of
                // its time.
                pen.lineTo(scale.x(elapsed), scale.y(walk.value(p, s)));
            }
            first = false;
        }
        p = walk.next(p);
        if (p == kEnd)
            break;
        if (visited[p])
            pen.setColour(kCurveNavy);
        else if (p == m.endPattern)
            pen.setColour(kCurveBlue);
    }
    if (p == kEnd) {
        pen.setColour(kCurveOlive);
        // A flat tail at the last value, nearly to the right edge, follows the end code.
        pen.lineTo(kOliveEnd, pen.y());
    }
    return picture;
}

} // namespace qlx8::program_editor
