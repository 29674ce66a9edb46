#include "service/password_entry.h"

#include "modbus/link_state.h"
#include "service/code_entry.h"
#include "service/secret_table.h"

#include <limits>
#include <string>

namespace qlx8::service {

namespace {

// Access codes, compared with the whole text, letter case included.
constexpr const char* kTuneOpenCode = "QWZ";
constexpr const char* kTuneCloseCode = "5581";

} // namespace

void PasswordEntry::VersionPLDblClick() {
    main_.setVisible("PasswordPL", true);
    main_.setVisible("VersionPL", false);
}

void PasswordEntry::PasswordChange() {
    const std::string text = main_.text("Password");
    if (text == kTuneOpenCode) {
        closePasswordPanel();
        main_.setText("Password", "");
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
    const CodeEntry entry = parseCodeEntry(text, std::numeric_limits<int>::max());
    if (entry.problem != EntryProblem::None) {
        const std::string reason = refusalText(entry.problem, "LockPassword", text);
        if (!reason.empty() && hooks_.refused)
            hooks_.refused(reason);
    } else if (const int number = entry.value / kCodeNumberFactor; number > 0 && number <= kSecretCodeCount) {
        modbus::queuePairWrite(
            link_, {kUnlockNumberRegister, static_cast<std::uint16_t>(number)},
            {kUnlockValueRegister, static_cast<std::uint16_t>(entry.value % kCodeNumberFactor)});
    }
    main_.setVisible("SecretSetupBt", true);
    main_.setVisible("LockPassword", false);
    main_.setText("LockPassword", "");
}

void PasswordEntry::closePasswordPanel() {
    main_.setVisible("PasswordPL", false);
    main_.setVisible("VersionPL", true);
}

} // namespace qlx8::service
