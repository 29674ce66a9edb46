/*
 * Handles the main window's two hidden boxes, each swapped in for the control it sits behind. The
 * password box's whole text is checked against two access codes on every change. One code closes
 * the box and shows the tune window, but only while the link is connected; the other hides the
 * tune window. The lock box's number is split into a code number and a code, and a valid pair goes
 * to SecretSetup::sendUnlock; SecretSetup's decode handles the answer later.
 */
#include "service/password_entry.h"

#include "service/code_entry.h"
#include "service/secret_table.h"

#include <limits>
#include <string>

namespace qlx8::service {

namespace {

// Access codes, compared with the whole text, letter case included.
constexpr const char* kTuneOpenCode = "QWZ";
constexpr const char* kTuneCloseCode = "5581";
// The lock box as the user knows it: it takes the place of the button.
constexpr const char* kLockBox = "Secret Setup";

} // namespace

void PasswordEntry::VersionPLDblClick() {
    main_.setVisible("PasswordPL", true);
    main_.setVisible("VersionPL", false);
}

void PasswordEntry::PasswordChange() {
    const std::string text = main_.text("Password");
    // Because the check runs on each keystroke, a partly typed code matches nothing and the box
    // stays open.
    if (text == kTuneOpenCode) {
        closePasswordPanel();
        main_.setText("Password", "");
        // Without a connected link the box still closes and empties, but no window opens.
        if (link_.connected && hooks_.showTuneWindow)
            hooks_.showTuneWindow(true);
    } else if (text == kTuneCloseCode) {
        if (hooks_.showTuneWindow)
            hooks_.showTuneWindow(false);
        closePasswordPanel();
    }
}

void PasswordEntry::SecretSetupBtClick() {
    main_.setVisible("LockPassword", true);
    main_.setVisible("SecretSetupBt", false);
}

void PasswordEntry::LockPasswordKeyPress() {
    const std::string text = main_.text("LockPassword");
    // The limit is the int maximum, so only an overflowing entry is too large here; the range is
    // checked through the code number. For example, 21234 unlocks code 2 with 1234, while 91234
    // and 1234 give code numbers 9 and 0 and are refused.
    const CodeEntry entry = parseCodeEntry(text, std::numeric_limits<int>::max());
    const int number = entry.value / kCodeNumberFactor;
    std::string reason;
    if (entry.problem != EntryProblem::None)
        reason = refusalText(entry.problem, kLockBox, text);
    else if (!isCodeNumber(number))
        reason = codeNumberRefusal(kLockBox);
    else
        secret_.sendUnlock(number, static_cast<std::uint16_t>(entry.value % kCodeNumberFactor));
    // An entry that is not a number gives an empty reason, so nothing is reported.
    if (!reason.empty() && hooks_.refused)
        hooks_.refused(reason);
    // Sent or refused, the lock box always closes, empties and gives its place back to the button.
    main_.setVisible("SecretSetupBt", true);
    main_.setVisible("LockPassword", false);
    main_.setText("LockPassword", "");
}

void PasswordEntry::closePasswordPanel() {
    main_.setVisible("PasswordPL", false);
    main_.setVisible("VersionPL", true);
}

} // namespace qlx8::service
