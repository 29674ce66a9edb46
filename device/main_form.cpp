/*
 * Builds the description of the main window: a top bar of serial-port settings, connection and
 * window buttons, the firmware version and hidden password fields, followed by the channel panels
 * that addMainPanels appends. Controls are only described here, as ControlSpec entries in a
 * FormDescription. Each entry names its parent by string, and each group box or panel is added
 * before the controls placed in it.
 */
#include "device/main_form.h"

#include "device/main_form_panels.h"
#include "device/screen_scale.h"
#include "line/settings_word.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qlx8::device {

namespace {

// A combo box of the connection settings, with its start item.
void addSettingCombo(FormDescription& form, const char* name, Rect geometry,
                     std::span<const std::string_view> items, int itemIndex) {
    // Settings combos sit in the ComPL group box and start on the item index of a
    // default-constructed CommSettings.
    device::ControlSpec& combo = addControl(form, ControlKind::Combo, name, "ComPL", geometry);
    combo.items.assign(items.begin(), items.end());
    combo.itemIndex = itemIndex;
}

// Connection controls, window buttons and the firmware version along the top.
void addTopBar(FormDescription& form) {
    // Added first, so the COM controls below can name it as their parent.
    addControl(form, ControlKind::GroupBox, "ComPL", "", {4, 2, 700, 54}, " COM Port");
    addControl(form, ControlKind::Combo, "ComPort", "ComPL", {8, 22, 78, 24});
    const line::CommSettings defaults;
    addSettingCombo(form, "ComBaudrate", {90, 22, 92, 24}, line::kBaudItems, defaults.baudIndex);
    addSettingCombo(form, "ComParity", {186, 22, 66, 24}, line::kParityItems, defaults.parityIndex);
    addSettingCombo(form, "ComDataLen", {256, 22, 72, 24}, line::kDataLengthItems, defaults.dataLengthIndex);
    addSettingCombo(form, "ComStopBit", {332, 22, 66, 24}, line::kStopBitItems, defaults.stopBitIndex);
    addControl(form, ControlKind::Label, "ComAddrLb", "ComPL", {402, 26, 28, 18}, "Addr");
    auto& addr = addControl(form, ControlKind::SpinEdit, "ComAddr", "ComPL", {430, 22, 56, 24});
    addr.minimum = 1;
    // 1 to 247 is the range of Modbus slave addresses.
    addr.maximum = 247;
    auto& find = addControl(form, ControlKind::Button, "FindBt", "ComPL", {488, 22, 46, 24}, "Find...");
    find.shortcut = "Ctrl+F";
    find.toolTip = "Find controllers: who answers at which address";
    // ASCII framing is ticked by default.
    addControl(form, ControlKind::CheckBox, "ComProtocol", "ComPL", {536, 24, 60, 20}, "ASCII").checked =
        true;
    auto& start = addControl(form, ControlKind::Button, "StartBt", "ComPL", {597, 20, 76, 28}, "Connect");
    start.shortcut = "F3";
    start.toolTip = "Connect / Disconnect";
    addControl(form, ControlKind::Shape, "ConnectStatus", "ComPL", {676, 24, 20, 20});

    addControl(form, ControlKind::Button, "LevelBt", "", {707, 8, 77, 24}, "Level_0");
    addControl(form, ControlKind::Button, "CommSetupBt", "", {707, 32, 77, 24}, "Comm. Setup").shortcut =
        "Ctrl+,";
    addControl(form, ControlKind::Button, "ProgramBt", "", {786, 8, 96, 24}, "Program Setup").shortcut =
        "Ctrl+P";
    addControl(form, ControlKind::Button, "SecretSetupBt", "", {786, 32, 96, 24}, "Secret Setup");
    // The lock password edit lies exactly over the Secret Setup button and starts hidden, with
    // masked input.
    auto& lock = addControl(form, ControlKind::Edit, "LockPassword", "", {786, 32, 96, 24});
    lock.visible = false;
    lock.password = true;

    addControl(form, ControlKind::Panel, "VersionPL", "", {886, 8, 134, 24});
    addControl(form, ControlKind::Button, "TrendBt", "", {886, 32, 46, 24}, "Trend").shortcut = "Ctrl+T";
    addControl(form, ControlKind::Button, "TrafficBt", "", {934, 32, 50, 24}, "Traffic").shortcut = "Ctrl+M";
    addControl(form, ControlKind::Button, "BusBt", "", {986, 32, 34, 24}, "Bus").shortcut = "Ctrl+B";
    addControl(form, ControlKind::Label, "VersionLb", "VersionPL", {4, 3, 56, 18}, "F/W VER.");
    addControl(form, ControlKind::Edit, "Version", "VersionPL", {62, 1, 70, 22});
    // The password panel shares the version panel's place and starts hidden.
    addControl(form, ControlKind::Panel, "PasswordPL", "", {886, 8, 134, 24}).visible = false;
    addControl(form, ControlKind::Label, "PasswordLb", "PasswordPL", {4, 3, 56, 18}, "Password");
    addControl(form, ControlKind::Edit, "Password", "PasswordPL", {62, 1, 70, 22}).password = true;

    // The error line spans the bottom 20 pixels of the form, above the status bar, and starts
    // hidden.
    addControl(form, ControlKind::Edit, "ErrMessage", "", {4, kMainFormHeight - 20, 1016, 20}).visible =
        false;
}

} // namespace

FormDescription mainForm() {
    FormDescription form;
    form.name = "MainProg";
    form.caption = kMainCaption;
    form.clientWidth = 1024;
    form.clientHeight = kMainFormHeight; // the status bar takes the rest of 768
    // The top bar comes before the panels; both only append controls to form.
    addTopBar(form);
    device::addMainPanels(form);
    return form;
}

} // namespace qlx8::device
