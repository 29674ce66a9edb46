/*
 * Chooses the scale marks for the curve from its pixel mapping. Each axis takes the smallest round
 * step whose marks land far enough apart, then lists a tick every step: rightward from time 0, and
 * downward from the top value.
 */
#include "program_editor/curve_axes.h"

#include "program_editor/cell_format.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace qlx8::program_editor {

namespace {

// Room between two labels: a time such as "12:30" across, a line of text up.
constexpr std::int64_t kLeastTimeGap = 56;
constexpr std::int64_t kLeastValueGap = 20;

constexpr std::int64_t kTimeSteps[] = {1, 2, 5, 10, 15, 30, 60, 120, 180, 240, 360, 720, 1440, 2880, 7200};

std::string hoursAndMinutes(std::int64_t minutes) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(minutes / 60),
                  static_cast<long long>(minutes % 60));
    return text;
}

std::int64_t floorToStep(std::int64_t v, std::int64_t step) {
    const std::int64_t q = v / step;
    return (q * step > v ? q - 1 : q) * step;
}

} // namespace

std::vector<AxisTick> timeTicks(const CurveScale& scale) {
    const auto apart = [&](std::int64_t s) {
        // A step larger than the total also passes, so a short program still gets a step, and only
        // the tick at 0.
        return scale.x(s) - scale.x(0) >= kLeastTimeGap || s > scale.total;
    };
    const auto* found = std::find_if(std::begin(kTimeSteps), std::end(kTimeSteps), apart);
    // When no table step passes, 7200 is where the doubling starts.
    std::int64_t step = found != std::end(kTimeSteps) ? *found : kTimeSteps[std::size(kTimeSteps) - 1];
    // Beyond the table, doubled until the labels are apart.
    while (!apart(step))
        step *= 2;
    std::vector<AxisTick> ticks;
    // Ticks stop at the total or at the last pixel column, whichever comes first.
    for (std::int64_t t = 0; t <= scale.total && scale.x(t) <= kCurveWidth - 1; t += step)
        ticks.push_back({static_cast<int>(scale.x(t)), hoursAndMinutes(t)});
    return ticks;
}

std::vector<AxisTick> valueTicks(const CurveScale& scale) {
    std::int64_t step = 1;
    for (std::int64_t power = 1;; power *= 10) {
        // Tried in order 1, 2, 5, 10, 20, 50, and so on; the range test ends the search for a flat
        // or narrow curve.
        const std::int64_t candidates[] = {power, 2 * power, 5 * power};
        const auto apart = [&](std::int64_t s) {
            return scale.y(scale.highest - s) - scale.y(scale.highest) >= kLeastValueGap ||
                   s > scale.highest - scale.lowest;
        };
        const auto found = std::find_if(std::begin(candidates), std::end(candidates), apart);
        if (found != std::end(candidates)) {
            step = *found;
            break;
        }
    }
    std::vector<AxisTick> ticks;
    // Labels are read as tenths, so a step of 50 reads 5.0. The top value is rounded down to the
    // step, negatives too: -7 with step 5 gives -10.
    for (std::int64_t v = floorToStep(scale.highest, step); v >= scale.lowest; v -= step)
        ticks.push_back({static_cast<int>(scale.y(v)), setValueText(static_cast<int>(v))});
    return ticks;
}

} // namespace qlx8::program_editor
