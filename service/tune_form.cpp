/*
 * Builds the tune window's form description in a 640 by 392 client area from three tables. Each
 * calibration field gets a labelled edit row, each function item a check box and each service
 * command a button. Every one carries a tag from its table and the handler name that
 * ServiceScreens::controlEvent dispatches on. A message label sits below the commands.
 */
#include "service/tune_form.h"

#include "service/tune_table.h"

#include <string>

namespace qlx8::service {

using device::addControl;
using device::ControlKind;

namespace {

constexpr int kRowPitch = 32;
constexpr int kCommandPitch = 40;
constexpr int kCommandsPerColumn = 4;

void addCalibrationRows(device::FormDescription& form) {
    addControl(form, ControlKind::GroupBox, "CalibrationPL", "", {8, 8, 240, 376}, "Calibration");
    int top = 24;
    for (const CalibrationField& field : kCalibrationFields) {
        const std::string name(field.control);
        // Each label takes the edit box's control name with "Lb" added; rows are 32 apart,
        // starting at 24.
        addControl(form, ControlKind::Label, name + "Lb", "CalibrationPL", {12, top + 3, 110, 18},
                   std::string(field.label));
        auto& edit = addControl(form, ControlKind::Edit, name, "CalibrationPL", {128, top, 100, 24});
        edit.tag = field.tag;
        edit.handler = "ValueTuneKeyPress";
        top += kRowPitch;
    }
}

void addFunctionItems(device::FormDescription& form) {
    addControl(form, ControlKind::GroupBox, "FuncItems", "", {256, 8, 376, 56}, "Function Items");
    int left = 12;
    for (const FunctionItem& item : kFunctionItems) {
        auto& box = addControl(form, ControlKind::CheckBox, std::string(item.control), "FuncItems",
                               {left, 24, 84, 22}, std::string(item.caption));
        // The check box's tag is the item's bit, so the handler knows which bit the box stands
        // for.
        box.tag = item.bit;
        box.handler = "FuncCb1Click";
        // Boxes sit 90 apart in one row; a fourth box would end at 366, inside the 376-wide group
        // box.
        left += 90;
    }
}

void addServiceCommands(device::FormDescription& form) {
    addControl(form, ControlKind::GroupBox, "CommandPL", "", {256, 72, 376, 184}, "Service Commands");
    int index = 0;
    for (const ServiceCommand& command : kServiceCommands) {
        // Commands fill columns of four from top to bottom: index 5 gives column 1, row 1, which
        // places it at left 194, top 64.
        const int column = index / kCommandsPerColumn;
        const int row = index % kCommandsPerColumn;
        auto& button =
            addControl(form, ControlKind::Button, std::string(command.control), "CommandPL",
                       {12 + column * 182, 24 + row * kCommandPitch, 170, 32}, std::string(command.caption));
        button.tag = command.tag;
        button.handler = "PowerRstBtClick";
        ++index;
    }
}

} // namespace

device::FormDescription tuneForm() {
    device::FormDescription form;
    form.name = "TUNE";
    form.caption = "TUNE SETUP";
    form.clientWidth = 640;
    form.clientHeight = 392;
    addCalibrationRows(form);
    addFunctionItems(form);
    addServiceCommands(form);
    // What became of the last command or entry, where the user looks: the main window's status
    // bar is often behind this window.
    addControl(form, ControlKind::Label, "TuneMessage", "", {256, 268, 376, 108}).wordWrap = true;
    return form;
}

} // namespace qlx8::service
