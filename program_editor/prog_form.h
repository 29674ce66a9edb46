#pragma once

#include "device/form_description.h"
#include "model/program_data.h"

namespace qlx8::program_editor {

inline constexpr const char* kProgCaption = "Ramp/Soak function Editor";
inline constexpr int kProgWidth = 692;
inline constexpr int kProgHeight = 561;

// The grid ProgTable: one heading row and column, a column per pattern, and the rows
// Step Max., Set Value / Execute Time of steps 0..7, Loop Count and Link Pattern.
inline constexpr int kGridColumns = 9;
inline constexpr int kGridRows = 20;
inline constexpr int kGridColumnWidth = 65;
inline constexpr int kGridHeadingWidth = 84; // wide enough for "Execute Time 7"
inline constexpr int kGridRowHeight = 20;
inline constexpr int kMaxStepRow = 1;
inline constexpr int kLoopCountRow = 18;
inline constexpr int kLinkPatternRow = 19;

// A cell of the grid, by column (1..8: pattern 0..7) and row.
struct GridCell {
    int column;
    int row;
};

// The grid cell that shows entry `index` of a register table.
constexpr GridCell gridCellOf(model::ProgramTable table, std::size_t index) {
    const int k = static_cast<int>(index);
    if (table == model::ProgramTable::PatternSettings) {
        constexpr int kRows[] = {kMaxStepRow, kLoopCountRow, kLinkPatternRow};
        return {k % 8 + 1, kRows[k / 8]};
    }
    return {k / 8 + 1, 2 * (k % 8) + (table == model::ProgramTable::ExecTimes ? 3 : 2)};
}

// The curve area ProgCurve.
inline constexpr int kCurveWidth = 560;
inline constexpr int kCurveHeight = 95;
// Its scales ProgCurveAxes, around the area: set values to its right, times below.
inline constexpr int kCurveValueScaleWidth = 42;
inline constexpr int kCurveTimeScaleHeight = 14;

// Tags that tell apart the three drop-downs sharing ProgStartChange.
enum ProgStartTag : int { kChannelTag = 0, kStartPatternTag = 1, kStartStepTag = 2 };

// The window TProg as data: grid, buttons, the edit page with its editors and the channel's
// start pattern and step, the curve and the progress label and gauge. Each control that starts
// an action names its handler.
device::FormDescription progForm();

} // namespace qlx8::program_editor
