/*
 * Builds the Prog window as a FormDescription: the grid at the top left, a column of buttons at x
 * 613 with the edit page beneath them, and the curve, progress and message rows below the grid.
 * Editors that never show together share one place on the edit page, and ProgEditor::showOnly
 * picks which one is visible. Every control that starts an action carries its handler's name,
 * which ProgEditor::controlEvent dispatches. The three start drop-downs share one handler and
 * differ by tag.
 */
#include "program_editor/prog_form.h"

#include <string>
#include <vector>

namespace qlx8::program_editor {

using device::addControl;
using device::ControlKind;
using device::ControlSpec;
using device::FormDescription;
using device::Rect;

namespace {

constexpr int kButtonLeft = 613;
constexpr int kButtonWidth = 76;
constexpr int kButtonHeight = 28;
constexpr int kEditorWidth = 72;

// Makes items for first..last inclusive. ("Pattern ", 0, 7) gives eight items, Pattern 0 to
// Pattern 7, so an item's index is its number minus first.
std::vector<std::string> numberedItems(const std::string& prefix, int first, int last) {
    std::vector<std::string> items;
    for (int i = first; i <= last; ++i)
        items.push_back(prefix + std::to_string(i));
    return items;
}

// Every drop-down lives on the edit page with its first item chosen. The returned reference lets a
// caller set more fields, such as tag.
ControlSpec& addCombo(FormDescription& form, const char* name, Rect geometry, std::vector<std::string> items,
                      const char* handler = "") {
    ControlSpec& combo = addControl(form, ControlKind::Combo, name, "EditBox", geometry);
    combo.items = std::move(items);
    combo.itemIndex = 0;
    combo.handler = handler;
    return combo;
}

// Buttons sit outside the edit page, all with the same left edge and size.
ControlSpec& addButton(FormDescription& form, const char* name, int top, const char* caption,
                       const char* handler) {
    ControlSpec& button = addControl(form, ControlKind::Button, name, "",
                                     {kButtonLeft, top, kButtonWidth, kButtonHeight}, caption);
    button.handler = handler;
    return button;
}

// The cell editors, stacked where one of them shows at a time, then the channel's start.
void addEditPage(FormDescription& form) {
    // Two pixels wider on each side than the buttons above it, and hidden until Edit is pressed.
    addControl(form, ControlKind::GroupBox, "EditBox", "", {kButtonLeft - 2, 182, kButtonWidth + 4, 330},
               "Edit Page")
        .visible = false;
    addControl(form, ControlKind::Panel, "StepLinkLb", "EditBox", {4, 18, kEditorWidth, 20}, "Set Value");
    addCombo(form, "MaxStep", {4, 40, kEditorWidth, 24}, numberedItems("", 0, 7));
    // Shares MaxStep's place and serves both loop counts and set values. Its event commits like
    // Enter.
    addControl(form, ControlKind::Edit, "SPEdit", "EditBox", {4, 40, kEditorWidth, 24}).handler =
        "POKBtClick";
    // Index 0..7 picks a pattern, 8 is Prog End and 9 is Run Stop. POKBtClick stores the index
    // itself as the link pattern.
    std::vector<std::string> links = numberedItems("Pattern ", 0, 7);
    links.push_back("Prog End");
    links.push_back("Run Stop");
    addCombo(form, "StepLink", {4, 40, kEditorWidth, 24}, std::move(links));
    addControl(form, ControlKind::Label, "TimeHourLB", "EditBox", {4, 40, kEditorWidth, 16}, "Hour");
    // Hours 0..15, the same limit loadEditor applies to long times.
    addCombo(form, "TimeHour", {4, 56, kEditorWidth, 22}, numberedItems("", 0, 15), "TimeHourKeyPress");
    addControl(form, ControlKind::Label, "TimeMinLb", "EditBox", {4, 80, kEditorWidth, 16}, "Minute");
    ControlSpec& minutes =
        addControl(form, ControlKind::SpinEdit, "TimeMin", "EditBox", {4, 96, kEditorWidth, 22});
    // Minutes 0..59 in at most two digits, the range POKBtClick clamps to.
    minutes.minimum = 0;
    minutes.maximum = 59;
    minutes.maxLength = 2;
    minutes.handler = "TimeMinChange";
    addControl(form, ControlKind::Button, "POKBt", "EditBox", {4, 122, kEditorWidth, 26}, "Enter").handler =
        "POKBtClick";

    // The items are numbered from 1, while the labels and registers use the index from 0.
    addCombo(form, "ChooseChannel", {4, 156, kEditorWidth, 24}, numberedItems("Channel ", 1, 8),
             "ProgStartChange")
        .tag = kChannelTag;
    addControl(form, ControlKind::Label, "StartPLB", "EditBox", {4, 184, kEditorWidth, 16}, "Start Pattern0");
    addCombo(form, "ProgStart", {4, 200, kEditorWidth, 24}, numberedItems("Pattern ", 0, 7),
             "ProgStartChange")
        .tag = kStartPatternTag;
    addControl(form, ControlKind::Label, "StartStepLb", "EditBox", {4, 228, kEditorWidth, 16}, "Start Step0");
    addCombo(form, "ProgStartStep", {4, 244, kEditorWidth, 24}, numberedItems("Step ", 0, 7),
             "ProgStartChange")
        .tag = kStartStepTag;
}

} // namespace

FormDescription progForm() {
    FormDescription form;
    form.name = "Prog";
    form.caption = kProgCaption;
    form.clientWidth = kProgWidth;
    form.clientHeight = kProgHeight;
    // Width 84 + 8 * 65 + 4 = 608 and height 20 * 20 + 4 = 404 fit the heading column, eight
    // pattern columns and all twenty rows.
    addControl(
        form, ControlKind::Grid, "ProgTable", "",
        {2, 4, kGridHeadingWidth + (kGridColumns - 1) * kGridColumnWidth + 4, kGridRows * kGridRowHeight + 4})
        .handler = "ProgTableClick";
    // Buttons are 34 pixels apart from the top; Back sits alone near the bottom.
    addButton(form, "ReadSBt", 8, "Read Setting", "ReadSBtClick");
    addButton(form, "ReadFBt", 42, "Read File", "ReadFBtClick").shortcut = "Ctrl+O";
    addButton(form, "SaveFBt", 76, "Save to ...", "SaveFBtClick").shortcut = "Ctrl+S";
    addButton(form, "WrBt", 110, "Write", "WrBtClick");
    addButton(form, "EditPBt", 144, "Edit", "EditPBtClick");
    addButton(form, "RetBt", 524, "Back", "RetBtClick");
    addEditPage(form);
    // The scales first, so that the curve lies over them.
    addControl(form, ControlKind::Image, "ProgCurveAxes", "",
               {4, 412, kCurveWidth + kCurveValueScaleWidth, kCurveHeight + kCurveTimeScaleHeight})
        .visible = false;
    addControl(form, ControlKind::Image, "ProgCurve", "", {4, 412, kCurveWidth, kCurveHeight}).visible =
        false;
    // The progress label and gauge share one row and stay hidden until a transfer.
    addControl(form, ControlKind::Label, "UpLoadLabelP", "", {4, 512, 150, 20}).visible = false;
    ControlSpec& gauge = addControl(form, ControlKind::ProgressBar, "UpLoadBarP", "", {160, 512, 404, 20});
    gauge.visible = false;
    // The message line spans nearly the whole window so that a full reason fits.
    addControl(form, ControlKind::Label, "ProgMessageLb", "", {4, 536, 590, 20});
    return form;
}

} // namespace qlx8::program_editor
