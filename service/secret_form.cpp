/*
 * Builds the secret window's form description in a 392 by 300 client area, with every control at
 * fixed coordinates. Eight read-only code rows sit in a group box on the left. The change and
 * check boxes, a hint, a message label and a Close button sit on the right. The handler names set
 * here are what TServiceWindow::attach connects and ServiceScreens::controlEvent dispatches on.
 */
#include "service/secret_form.h"

#include "service/secret_table.h"

#include <string>

namespace qlx8::service {

using device::addControl;
using device::ControlKind;

namespace {

constexpr int kRowPitch = 32;

void addCodeRows(device::FormDescription& form) {
    addControl(form, ControlKind::GroupBox, "SecretCodesPL", "", {8, 8, 180, 284}, "Secret Codes");
    for (int i = 0; i < kSecretCodeCount; ++i) {
        const std::string n = std::to_string(i + 1);
        // Rows are 32 apart from 24: the eighth (i = 7) starts at 248 and its box ends at 272,
        // inside the group box, which ends at 292.
        const int top = 24 + i * kRowPitch;
        addControl(form, ControlKind::Label, "Secret_Lb" + n, "SecretCodesPL", {12, top + 3, 64, 18},
                   "Secret_" + n);
        auto& box =
            addControl(form, ControlKind::Edit, "Secret_Code" + n, "SecretCodesPL", {80, top, 88, 24});
        // The tag 0 to 7 lets one handler name serve all eight boxes;
        // SecretSetup::Secret_Code1KeyPress adds 1 to it to get the code number.
        box.tag = i;
        box.readOnly = true;
        box.handler = "Secret_Code1KeyPress";
    }
}

void addChangeBoxes(device::FormDescription& form) {
    addControl(form, ControlKind::Label, "ChangeSecretLb", "", {200, 16, 180, 18}, "Change Secret");
    auto& change = addControl(form, ControlKind::Edit, "ChangeSecret", "", {200, 38, 180, 24});
    change.password = true;
    change.handler = "ChangeSecretKeyPress";
    addControl(form, ControlKind::Label, "CheckSecretLb", "", {200, 76, 180, 18}, "Check Secret");
    auto& check = addControl(form, ControlKind::Edit, "CheckSecret", "", {200, 98, 180, 24});
    check.password = true;
    // Both boxes share one handler; SecretSetup tells them apart by the control name that comes
    // with the event.
    check.handler = "ChangeSecretKeyPress";
    // The number convention, as the lock box takes it: the code number 1 to 8, then the code.
    addControl(form, ControlKind::Label, "ChangeSecretHint", "", {200, 136, 180, 54},
               "Code number 1-8, then\nthe four digits:\n21234 sets Secret_2 to 1234");
    // Why a typed code was not sent, where the user looks.
    addControl(form, ControlKind::Label, "SecretMessage", "", {200, 196, 180, 56}).wordWrap = true;
    // The Close button names no handler, so attach skips it and TSecret connects it itself.
    addControl(form, ControlKind::Button, "CloseBt", "", {280, 260, 100, 32}, "Close");
}

} // namespace

device::FormDescription secretForm() {
    device::FormDescription form;
    form.name = "SECRET";
    form.caption = "SECRET SETUP";
    form.clientWidth = 392;
    form.clientHeight = 300;
    addCodeRows(form);
    addChangeBoxes(form);
    return form;
}

} // namespace qlx8::service
