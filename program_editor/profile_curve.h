#pragma once

#include "device/form_description.h"
#include "program_editor/prog_form.h"
#include "program_editor/program_data.h"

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

// What the curve area shows: nothing when the program runs no time, else a framed white area
// (pen width 1, black) and the profile as lines of pen width 2.
struct CurvePicture {
    bool drawn = false;
    std::vector<CurveLine> lines;
};

// The profile a channel starting at `startPattern`/`startStep` would run, scaled into the
// 560 x 95 curve area: green up to the pattern where the program ends or first comes back,
// blue from there, navy once it runs a pattern again, and an olive line to the right edge when
// it reaches "Prog End" or "Run Stop". Entries outside what the controller accepts are clamped
// for drawing only, so the walk stays inside the table and always ends.
CurvePicture profileCurve(const ProgramData& program, int startPattern, int startStep);

} // namespace qlx8::program_editor
