#pragma once

#include "program_editor/profile_curve.h"

#include <string>
#include <vector>

namespace qlx8::program_editor {

// A mark on a scale of the curve: its pixel along the axis and what it reads.
struct AxisTick {
    int pixel = 0;
    std::string label;
    friend bool operator==(const AxisTick&, const AxisTick&) = default;
};

// The time scale below the curve: from the start, at a round step in minutes that keeps the
// labels apart, read as "h:mm".
std::vector<AxisTick> timeTicks(const CurveScale& scale);

// The set-value scale beside the curve: at a round step of 1, 2 or 5 times a power of ten that
// keeps the labels apart, read with one decimal.
std::vector<AxisTick> valueTicks(const CurveScale& scale);

} // namespace qlx8::program_editor
