#pragma once

#include "device/form_description.h"
#include "model/program_data.h"
#include "program_editor/prog_form.h"

#include <cstdint>
#include <vector>

namespace qlx8::program_editor {

inline constexpr device::Rgb kCurveGreen{0, 128, 0};
inline constexpr device::Rgb kCurveBlue{0, 0, 255};
inline constexpr device::Rgb kCurveNavy{0, 0, 128};
inline constexpr device::Rgb kCurveOlive{128, 128, 0};
inline constexpr device::Rgb kCurveFrame{0, 0, 0};

struct CurvePoint {
    int x = 0;
    int y = 0;
    friend bool operator==(const CurvePoint&, const CurvePoint&) = default;
};

struct CurveLine {
    CurvePoint from;
    CurvePoint to;
    device::Rgb pen;
};

// Integer scales from minutes and tenths to pixels of the curve area: the highest set value at
// the top, the program's whole time across the width.
struct CurveScale {
    static constexpr std::int64_t kUsableHeight = kCurveHeight - 5;
    static constexpr std::int64_t kTop = 2;

    CurveScale() = default;
    // total: the program's minutes, more than 0.
    CurveScale(std::int64_t highest, std::int64_t lowest, std::int64_t total);

    std::int64_t highest = 0;  // tenths
    std::int64_t lowest = 0;   // tenths
    std::int64_t total = 1;    // minutes
    std::int64_t yDivisor = 0; // one of divisor and factor is used
    std::int64_t yFactor = 1;
    std::int64_t xDivisor = 0;
    std::int64_t xFactor = 1;

    // The row of a set value in tenths.
    std::int64_t y(std::int64_t v) const;
    // The column of a time in minutes from the start.
    std::int64_t x(std::int64_t t) const;
};

// What the curve area shows: nothing when the program runs no time, else a framed white area
// (pen width 1, black) and the profile as lines of pen width 2, drawn at `scale`.
struct CurvePicture {
    bool drawn = false;
    std::vector<CurveLine> lines;
    CurveScale scale;
};

// The profile a channel starting at `startPattern`/`startStep` would run, scaled into the
// 560 x 95 curve area: green up to the pattern where the program ends or first comes back,
// blue from there, navy once it runs a pattern again, and an olive line to the right edge when
// it reaches "Prog End" or "Run Stop". Entries outside what the controller accepts are clamped
// for drawing only, so the walk stays inside the table and always ends.
CurvePicture profileCurve(const model::ProgramData& program, int startPattern, int startStep);

} // namespace qlx8::program_editor
