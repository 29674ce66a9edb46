/*
 * Builds the layout of the communication settings dialog as plain data, without creating any
 * window. Each radio group gets its item list and starts on the choice a default-constructed
 * CommSettings holds. The group's contents come from the `line` item tables, and those tables
 * match the indexes that ComProtocolLogic reads back. The address spin edit names "AddrPL" as its
 * parent, so it sits inside that group box.
 */
#include "app/com_protocol_form.h"

#include "line/settings_word.h"

#include <span>
#include <string>
#include <vector>

namespace qlx8::app {

using device::addControl;
using device::ControlKind;
using device::FormDescription;
using device::Rect;

namespace {

// Adds a RadioGroup with no parent and copies the item texts into it. `columns` defaults to 1, so
// the items stack; only the baud rate group spreads over 3.
void addRadioGroup(FormDescription& form, const char* name, Rect geometry, const char* caption,
                   std::span<const std::string_view> items, int itemIndex, int columns = 1) {
    device::ControlSpec& group = addControl(form, ControlKind::RadioGroup, name, "", geometry, caption);
    group.items.assign(items.begin(), items.end());
    group.itemIndex = itemIndex;
    group.columns = columns;
}

} // namespace

FormDescription comProtocolForm() {
    // Only the default member values are read here, so the dialog first opens on the same choices
    // as CommSettings{}.
    const line::CommSettings defaults;
    FormDescription form;
    form.name = "ComProtocolDlg";
    form.caption = kComProtocolCaption;
    form.clientWidth = 416;
    form.clientHeight = 290;
    addRadioGroup(form, "ComBaudRate", {8, 8, 400, 84}, "Baudrate", line::kBaudItems, defaults.baudIndex, 3);
    addRadioGroup(form, "ComParity", {8, 98, 128, 84}, "Parity Bit", line::kParityItems,
                  defaults.parityIndex);
    addRadioGroup(form, "ComBitLen", {144, 98, 128, 84}, "Data Bit Length", line::kDataLengthItems,
                  defaults.dataLengthIndex);
    addRadioGroup(form, "ComStopBit", {280, 98, 128, 84}, "Stop Bit Length", line::kStopBitItems,
                  defaults.stopBitIndex);
    addRadioGroup(form, "ModBus", {8, 188, 128, 62}, "Modbus Format", line::kModbusItems,
                  defaults.modbusIndex);
    addControl(form, ControlKind::GroupBox, "AddrPL", "", {144, 188, 128, 62}, " Address");
    // This is the one control given a parent name ("AddrPL") instead of an empty one, so its
    // rectangle is given within that group box.
    device::ControlSpec& address =
        addControl(form, ControlKind::SpinEdit, "ComAddr", "AddrPL", {12, 26, 72, 24});
    address.minimum = line::kMinAddress;
    address.maximum = line::kMaxAddress;
    address.maxLength = 3;
    addControl(form, ControlKind::CheckBox, "AsyCb", "", {8, 260, 300, 22},
               "Communication Protocol Auto Synchronize");
    addControl(form, ControlKind::Button, "OKBt1", "", {318, 252, 90, 30}, "OK");
    return form;
}

} // namespace qlx8::app
