/*
 * Runs the secret window and the answer to the main window's lock box. Entries typed into the
 * change, check and code boxes are checked with parseCodeEntry and go out as a pair write of code
 * number and value. Refusals appear in SecretMessage and go to the refused hook. Answers arrive
 * through decode by scan step: the dialogue state shows or hides the check box, the unlock result
 * opens or closes the window, and the codes step fills the eight boxes and codes_. unlockAwaited_
 * ties sendUnlock to the next unlock result, so a wrong code is reported only after an unlock was
 * sent.
 */
#include "service/secret_setup.h"

#include "device/value_format.h"
#include "modbus/link_operations.h"
#include "service/code_entry.h"

#include <limits>
#include <string>

namespace qlx8::service {

namespace {

// Longer entries are refused as too long; a code number outside 1..8 is refused on its own.
constexpr int kLargestChangeEntry = 0xFFFF * kCodeNumberFactor + (kCodeNumberFactor - 1);
// A code box takes at most 32767, the largest signed 16-bit value, the type showCodes reads codes
// back as.
constexpr int kLargestCodeWord = std::numeric_limits<std::int16_t>::max();
// Shown in place of a code read as 0.
constexpr const char* kHiddenCode = "****";

} // namespace

void SecretSetup::FormShow() {
    window_.setVisible("CheckSecretLb", false);
    window_.setVisible("CheckSecret", false);
    window_.setText("ChangeSecretLb", "Change Secret");
    window_.setText("ChangeSecret", "");
    window_.setText("CheckSecret", "");
    window_.setText("SecretMessage", "");
}

void SecretSetup::controllerSwitched() {
    // Any unlock still pending was meant for the old controller, so its result must not be
    // reported as a wrong code.
    unlockAwaited_ = false;
    codes_.fill(0);
    for (int i = 0; i < kSecretCodeCount; ++i)
        window_.setText("Secret_Code" + std::to_string(i + 1), "");
    FormShow();
    if (hooks_.showSecretWindow)
        hooks_.showSecretWindow(false);
    main_.setVisible("SecretSetupBt", true);
    main_.setVisible("LockPassword", false);
}

void SecretSetup::ChangeSecretKeyPress(std::string_view control) {
    const std::string text = window_.text(control);
    // The entry is taken: from now on the controller's answer may replace what the box shows.
    window_.setText(control, text);
    const CodeEntry entry = parseCodeEntry(text, kLargestChangeEntry);
    const std::string box = control == "CheckSecret" ? "Check Secret" : "Change Secret";
    if (entry.problem != EntryProblem::None) {
        refuse(refusalText(entry.problem, box, text));
        return;
    }
    // For example, 21234 gives code number 2: the change register gets 1, since the controller
    // counts from 0 there, and the value register gets 1234. The largest accepted entry,
    // 655359999, gives number 65535 and is refused here.
    const int number = entry.value / kCodeNumberFactor;
    if (!isCodeNumber(number)) {
        refuse(codeNumberRefusal(box));
        return;
    }
    modbus::queuePairWrite(
        link_, {kChangeNumberRegister, changeNumberWord(number)},
        {kChangeValueRegister, static_cast<std::uint16_t>(entry.value % kCodeNumberFactor)});
}

void SecretSetup::Secret_Code1KeyPress(int tag) {
    // Tags 0 to 7 give codes 1 to 8; any other tag is ignored without a message.
    const int number = tag + 1;
    if (!isCodeNumber(number))
        return;
    const std::string control = "Secret_Code" + std::to_string(number);
    const std::string text = window_.text(control);
    window_.setText(control, text);
    // The whole entry is the value, with no code-number prefix: 1234 in Secret_Code3 writes number
    // word 2 and value 1234.
    const CodeEntry entry = parseCodeEntry(text, kLargestCodeWord);
    if (entry.problem != EntryProblem::None) {
        refuse(refusalText(entry.problem, "Secret_" + std::to_string(number), text));
        return;
    }
    modbus::queuePairWrite(link_, {kChangeNumberRegister, changeNumberWord(number)},
                           {kChangeValueRegister, static_cast<std::uint16_t>(entry.value)});
}

void SecretSetup::sendUnlock(int codeNumber, std::uint16_t code) {
    modbus::queuePairWrite(link_, {kUnlockNumberRegister, unlockNumberWord(codeNumber)},
                           {kUnlockValueRegister, code});
    unlockAwaited_ = true;
}

void SecretSetup::decode(int step, const modbus::RegisterWords& words, int count) {
    // Each step is used only when its answer holds enough words: eight for the codes, one
    // otherwise.
    if (step == kSecretCodesStep && count >= kSecretCodeCount)
        showCodes(words);
    else if (step == kDialogueStateStep && count >= 1)
        showDialogueState(words[0]);
    else if (step == kUnlockResultStep && count >= 1)
        showUnlockResult(words[0]);
}

void SecretSetup::showDialogueState(std::uint16_t state) {
    // Any other state leaves the change dialogue as it is shown.
    if (state == kConfirmState) {
        window_.setText("ChangeSecretLb", "Change Secret");
        device::showReadText(window_, "CheckSecret", "");
        window_.setVisible("CheckSecretLb", true);
        window_.setVisible("CheckSecret", true);
    } else if (state == kAcceptedState) {
        window_.setText("ChangeSecretLb", "Change Secret");
        window_.setVisible("CheckSecretLb", false);
        window_.setVisible("CheckSecret", false);
    } else if (state == kReEnterState) {
        window_.setText("ChangeSecretLb", "ReChange Secret");
        device::showReadText(window_, "ChangeSecret", "");
        window_.setVisible("CheckSecretLb", false);
        window_.setVisible("CheckSecret", false);
    }
}

void SecretSetup::showUnlockResult(std::uint16_t result) {
    // A 0 read with no unlock pending closes the window without a message; results other than 0
    // and 1 change nothing.
    if (unlockAwaited_ && result == 0)
        refuse("Secret Setup: wrong code; the secret codes stay locked");
    if (result == 0 || result == 1)
        unlockAwaited_ = false;
    if (result == 1) {
        if (hooks_.showSecretWindow)
            hooks_.showSecretWindow(true);
    } else if (result == 0) {
        if (hooks_.showSecretWindow)
            hooks_.showSecretWindow(false);
        // The lock box gives its place back to the Secret Setup button.
        main_.setVisible("SecretSetupBt", true);
        main_.setVisible("LockPassword", false);
    }
}

void SecretSetup::showCodes(const modbus::RegisterWords& words) {
    for (int i = 0; i < kSecretCodeCount; ++i) {
        const std::uint16_t word = words[static_cast<std::size_t>(i)];
        // The word is taken as signed before it is stored, so 0xFFFF is kept as -1 in codes_.
        codes_[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(word);
        const std::string text = device::formatValue(word, 0);
        device::showReadText(window_, "Secret_Code" + std::to_string(i + 1),
                             text == "0" ? kHiddenCode : text);
    }
}

void SecretSetup::refuse(const std::string& reason) const {
    // The message label is always overwritten, so an empty reason clears an old message; only a
    // non-empty reason reaches the hook.
    window_.setText("SecretMessage", reason);
    if (!reason.empty() && hooks_.refused)
        hooks_.refused(reason);
}

} // namespace qlx8::service
