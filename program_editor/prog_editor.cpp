/*
 * Keeps the ramp/soak grid's texts in cells_ in step with the program table, and every cell write
 * goes through setCell, which also tells the cellChanged hook. A grid click sets column_ and row_,
 * and selectEditor shows the one editor for that row. While the edit page is visible, loadEditor
 * fills that editor from the table. POKBtClick writes the editor back into program_ and the cell,
 * then redraws the curve; the hour drop-down and the minute box also reach it. The channel
 * drop-down hides the start controls and asks the link for a parameter pass, and programStartRead
 * shows them again only after the start pattern and then the start step arrive.
 */
#include "program_editor/prog_editor.h"

#include "modbus/link_operations.h"
#include "program_editor/cell_format.h"

#include <algorithm>

namespace qlx8::program_editor {

namespace {

constexpr int kMinutesPerHour = 60;
constexpr int kMostHours = 15; // the hour drop-down's last item
// The channel's start pattern register is this plus the channel index, so channel 3 writes 0x4623;
// the start step works the same way from 0x4628.
constexpr std::uint16_t kStartPatternRegister = 0x4620;
constexpr std::uint16_t kStartStepRegister = 0x4628;

// Execute Time rows are 2s+3 for steps 0..7, so the odd rows 3 to 17.
bool isTimeRow(int row) {
    return row >= 3 && row <= 17 && row % 2 == 1;
}
// Set Value rows are 2s+2, so the even rows 2 to 16.
bool isSetValueRow(int row) {
    return row >= 2 && row <= 16 && row % 2 == 0;
}
// Inverts both row formulas: rows 2 and 3 give step 0, and rows 16 and 17 give step 7. Other rows
// give no real step, so callers use it only on set-value and time rows.
int stepOfRow(int row) {
    return (row - 2) / 2;
}

// The editors of the edit page; one of them (or the time pair) shows at a time.
constexpr const char* kEditors[] = {"MaxStep",  "SPEdit",     "StepLink", "StepLinkLb",
                                    "TimeHour", "TimeHourLB", "TimeMin",  "TimeMinLb"};

} // namespace

ProgEditor::ProgEditor(device::ControlSurface& surface, model::ProgramData& program, modbus::LinkState& link,
                       ProgHooks hooks)
    : surface_(surface), program_(program), link_(link), hooks_(std::move(hooks)) {
    // Write, Save and Edit stay disabled until a read or file load sets tableLoaded_ and
    // setTransferButtons enables them.
    for (const char* button : {"SaveFBt", "WrBt", "EditPBt"})
        surface_.setEnabled(button, false);
}

// Routes a form event by its handler name. Names not listed here do nothing, and tag matters only
// to ProgStartChange.
void ProgEditor::controlEvent(std::string_view handler, int tag) {
    if (handler == "EditPBtClick")
        EditPBtClick();
    else if (handler == "POKBtClick")
        POKBtClick();
    else if (handler == "TimeHourKeyPress")
        TimeHourKeyPress();
    else if (handler == "TimeMinChange")
        TimeMinChange();
    else if (handler == "ProgStartChange")
        ProgStartChange(tag);
    else if (handler == "ReadSBtClick")
        ReadSBtClick();
    else if (handler == "WrBtClick")
        WrBtClick();
    else if (handler == "SaveFBtClick")
        SaveFBtClick();
    else if (handler == "ReadFBtClick")
        ReadFBtClick();
}

// The headings go in first, and the edit page starts hidden, so grid clicks only choose a cell
// until Edit is pressed.
void ProgEditor::FormShow() {
    writeHeadings();
    surface_.setVisible("EditBox", false);
}

void ProgEditor::writeHeadings() {
    // Column c shows pattern c - 1, so column 1 is pattern 0.
    for (int c = 1; c < kGridColumns; ++c)
        setCell(c, 0, "Pattern " + std::to_string(c - 1));
    setCell(0, kMaxStepRow, "Step Max.");
    for (int s = 0; s < static_cast<int>(model::kStepCount); ++s) {
        setCell(0, 2 * s + 2, "Set Value " + std::to_string(s));
        setCell(0, 2 * s + 3, "Execute Time " + std::to_string(s));
    }
    setCell(0, kLoopCountRow, "Loop Count");
    setCell(0, kLinkPatternRow, "Link Pattern");
}

// at() throws std::out_of_range for a column outside 0..8 or a row outside 0..19 instead of
// reading past the array.
const std::string& ProgEditor::cell(int column, int row) const {
    return cells_.at(static_cast<std::size_t>(column)).at(static_cast<std::size_t>(row));
}

void ProgEditor::setCell(int column, int row, const std::string& text) {
    cells_.at(static_cast<std::size_t>(column)).at(static_cast<std::size_t>(row)) = text;
    // The hook hears every change after it is stored, headings included.
    if (hooks_.cellChanged)
        hooks_.cellChanged(column, row, text);
}

void ProgEditor::showPatternCells(int p, bool clipHours) {
    // This is the grid column of pattern p. clipHours only passes through to execTimeText: false
    // for a controller read, true for a file load.
    const int c = p + 1;
    setCell(c, kMaxStepRow, std::to_string(program_.maxStep[p]));
    for (int s = 0; s < static_cast<int>(model::kStepCount); ++s) {
        setCell(c, 2 * s + 2, setValueText(program_.setValue[p][s]));
        setCell(c, 2 * s + 3, execTimeText(program_.execTime[p][s], clipHours));
    }
    setCell(c, kLoopCountRow, std::to_string(program_.loopCount[p]));
    setCell(c, kLinkPatternRow, linkText(program_.linkPattern[p]));
}

void ProgEditor::gridRefresh() {
    for (int p = 0; p < static_cast<int>(model::kPatternCount); ++p)
        showPatternCells(p, false);
    // tableLoaded_ must be set before setTransferButtons, which enables Write, Save and Edit only
    // for a loaded table.
    tableLoaded_ = true;
    hideProgress();
    setTransferButtons(true);
}

void ProgEditor::ProgTableClick(int column, int row) {
    // The heading row and column cannot be chosen.
    if (column < 1 || column >= kGridColumns || row < 1 || row >= kGridRows)
        return;
    column_ = column;
    row_ = row;
    selectEditor();
}

// The page becomes visible first, since selectEditor loads the editor and moves focus only while
// the page is visible.
void ProgEditor::EditPBtClick() {
    surface_.setVisible("EditBox", true);
    selectEditor();
    redrawCurve();
}

// Each editor shows exactly when its name is in `shown`, compared by text through string_view, not
// by pointer. A null caption leaves the label as it was.
void ProgEditor::showOnly(std::initializer_list<const char*> shown, const char* caption) {
    for (const char* editor : kEditors)
        surface_.setVisible(editor,
                            std::find(shown.begin(), shown.end(), std::string_view(editor)) != shown.end());
    if (caption != nullptr)
        surface_.setText("StepLinkLb", caption);
}

void ProgEditor::focus(const char* control) {
    if (surface_.visible("EditBox") && hooks_.focus)
        hooks_.focus(control);
}

// Rows not matched below are the set-value rows. Time rows focus Enter because the time is split
// over two controls.
void ProgEditor::selectEditor() {
    if (row_ == kMaxStepRow) {
        showOnly({"MaxStep", "StepLinkLb"}, "Step Count");
        focus("MaxStep");
    } else if (row_ == kLoopCountRow) {
        showOnly({"SPEdit", "StepLinkLb"}, "Loop Count");
        focus("SPEdit");
    } else if (row_ == kLinkPatternRow) {
        showOnly({"StepLink", "StepLinkLb"}, "Link Pattern");
        focus("StepLink");
    } else if (isTimeRow(row_)) {
        showOnly({"TimeHour", "TimeHourLB", "TimeMin", "TimeMinLb"}, nullptr);
        focus("POKBt");
    } else {
        showOnly({"SPEdit", "StepLinkLb"}, "Set Value");
        focus("SPEdit");
    }
    // With the page hidden only the visibility changes; EditPBtClick loads the editor later.
    if (surface_.visible("EditBox"))
        loadEditor();
}

void ProgEditor::loadEditor() {
    // Setting the minutes box announces a change; it must not commit a half-loaded time.
    loadingEditor_ = true;
    const int p = column_ - 1;
    if (row_ == kMaxStepRow) {
        surface_.setItemIndex("MaxStep", program_.maxStep[p]);
    } else if (row_ == kLoopCountRow) {
        surface_.setText("SPEdit", std::to_string(program_.loopCount[p]));
    } else if (row_ == kLinkPatternRow) {
        surface_.setItemIndex("StepLink", program_.linkPattern[p]);
    } else if (isTimeRow(row_)) {
        // Negative minutes show as 0, and hours stop at the drop-down's last item. For example,
        // 1000 minutes give 16 h 40 min, shown as 15 and 40, while the table keeps 1000 until the
        // user commits.
        const int minutes = std::max(program_.execTime[p][stepOfRow(row_)], 0);
        surface_.setItemIndex("TimeHour", std::min(minutes / kMinutesPerHour, kMostHours));
        surface_.setText("TimeMin", std::to_string(minutes % kMinutesPerHour));
    } else {
        // The set value is loaded from the cell's text, so the box shows it as the grid formats
        // it.
        surface_.setText("SPEdit", cell(column_, row_));
    }
    loadingEditor_ = false;
}

void ProgEditor::POKBtClick() {
    const int p = column_ - 1;
    // s is used only on set-value and time rows, the only rows where stepOfRow gives a step.
    const int s = stepOfRow(row_);
    // Clears an earlier parse error before this commit.
    say("");
    if (row_ == kMaxStepRow) {
        // A drop-down with no choice (-1) stores 0.
        program_.maxStep[p] = std::max(surface_.itemIndex("MaxStep"), 0);
        setCell(column_, row_, std::to_string(program_.maxStep[p]));
    } else if (row_ == kLoopCountRow) {
        program_.loopCount[p] = parseLoopCount(surface_.text("SPEdit"), program_.loopCount[p]);
        setCell(column_, row_, std::to_string(program_.loopCount[p]));
    } else if (row_ == kLinkPatternRow) {
        program_.linkPattern[p] = std::max(surface_.itemIndex("StepLink"), 0);
        setCell(column_, row_, linkText(program_.linkPattern[p]));
    } else if (isTimeRow(row_)) {
        const int hours = std::max(surface_.itemIndex("TimeHour"), 0);
        // Non-numeric text gives 0, and values are held to 0..59. For example, hour 2 with "75"
        // stores 2 * 60 + 59 = 179.
        const int minutes = std::clamp(std::atoi(surface_.text("TimeMin").c_str()), 0, kMinutesPerHour - 1);
        program_.execTime[p][s] = hours * kMinutesPerHour + minutes;
        setCell(column_, row_, execTimeText(program_.execTime[p][s]));
    } else if (isSetValueRow(row_)) {
        const SetValueParse parse = parseSetValue(surface_.text("SPEdit"));
        // A bad entry leaves the table, the cell and the curve unchanged.
        if (!parse.entry) {
            // On the window's message line, wide enough for the whole reason.
            say(parse.error);
            return;
        }
        program_.setValue[p][s] = parse.entry->tenths;
        setCell(column_, row_, parse.entry->shown);
    }
    redrawCurve();
}

void ProgEditor::TimeMinChange() {
    // Every minute change commits at once, except while loadEditor fills the box or while the box
    // is empty during typing.
    if (!loadingEditor_ && !surface_.text("TimeMin").empty())
        POKBtClick();
}

void ProgEditor::ProgStartChange(int tag) {
    switch (tag) {
    case kChannelTag: {
        // Held to 0..7, since it offsets the register addresses and indexes the eight words passed
        // to programStartRead.
        channel_ = std::clamp(surface_.itemIndex("ChooseChannel"), 0, 7);
        surface_.setText("StartPLB", "Start Pattern" + std::to_string(channel_));
        surface_.setText("StartStepLb", "Start Step" + std::to_string(channel_));
        // The start controls stay hidden until programStartRead has both values for the new
        // channel. Clearing startPatternRead_ makes it wait for the pattern first.
        for (const char* control : {"ProgStart", "ProgStartStep", "StartPLB", "StartStepLb"})
            surface_.setVisible(control, false);
        startPatternRead_ = false;
        modbus::requestParameterPass(link_);
        break;
    }
    case kStartPatternTag:
        // A drop-down with no choice sends 0. The curve is redrawn from the drop-downs, not from
        // the controller.
        modbus::queueWrite(link_, static_cast<std::uint16_t>(kStartPatternRegister + channel_),
                           static_cast<std::uint16_t>(std::max(surface_.itemIndex("ProgStart"), 0)));
        redrawCurve();
        break;
    case kStartStepTag:
        modbus::queueWrite(link_, static_cast<std::uint16_t>(kStartStepRegister + channel_),
                           static_cast<std::uint16_t>(std::max(surface_.itemIndex("ProgStartStep"), 0)));
        redrawCurve();
        break;
    default:
        break;
    }
}

void ProgEditor::programStartRead(bool startStep,
                                  const std::array<std::uint16_t, model::kPatternCount>& words) {
    // Only the current channel's word is used.
    const int value = words[static_cast<std::size_t>(channel_)];
    // A value the drop-down does not list leaves it without a choice.
    const int index = value < static_cast<int>(model::kPatternCount) ? value : -1;
    if (!startStep) {
        surface_.setItemIndex("ProgStart", index);
        startPatternRead_ = true;
        return;
    }
    surface_.setItemIndex("ProgStartStep", index);
    // A step that arrives before this pass's pattern leaves the controls hidden.
    if (!startPatternRead_)
        return;
    for (const char* control : {"ProgStart", "ProgStartStep", "StartPLB", "StartStepLb"})
        surface_.setVisible(control, true);
    redrawCurve();
}

void ProgEditor::redrawCurve() {
    // Either index may be -1 when the controller's value was not in the drop-down's list.
    curve_ = profileCurve(program_, surface_.itemIndex("ProgStart"), surface_.itemIndex("ProgStartStep"));
    // A program that runs no time has no curve: an old one would show a table that is gone.
    surface_.setVisible("ProgCurve", curve_.drawn);
    surface_.setVisible("ProgCurveAxes", curve_.drawn);
    // The hook gets the picture even when nothing is drawn.
    if (hooks_.curveChanged)
        hooks_.curveChanged(curve_);
}

} // namespace qlx8::program_editor
