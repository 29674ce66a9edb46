/*
 * Turns the tune window's events into keyed writes on the link, and shows the scan's tune-step
 * answers in the window. Calibration entries and service-command clicks each queue one write.
 * Function-item clicks queue the whole register word with one bit changed. The function word has
 * three sources: functionWord_ holds the controller's last report, the link's waiting queue holds
 * words not yet sent, and queuedFunctionWord_ marks a click until its write is echoed or
 * disappears. awaited_ follows one service command from its click to the controller's answer; a
 * tune command is followed further, through the status step, until it is done.
 */
#include "service/tune_setup.h"

#include "device/parameter_editor.h"
#include "device/value_format.h"
#include "modbus/link_operations.h"
#include "modbus/parse_scaled.h"
#include "service/code_entry.h"

#include <algorithm>
#include <optional>

namespace qlx8::service {

namespace {

// Returns a pointer into the static table to the first entry `matches` accepts, or nullptr when
// none does.
template <typename Table, typename Key>
auto findIn(const Table& table, Key matches) -> const typename Table::value_type* {
    const auto found = std::find_if(table.begin(), table.end(), matches);
    return found == table.end() ? nullptr : &*found;
}

// Only OneDecimal carries a decimal; Hex4 also gets 0 here, but hex boxes are parsed and shown by
// their own functions.
int decimalsOf(TuneFormat format) {
    return format == TuneFormat::OneDecimal ? 1 : 0;
}

// The word typed into a calibration box, if it is one.
std::optional<std::uint16_t> typedWord(const CalibrationField& field, const std::string& text) {
    // Hex boxes take a hex word and skip the scaled parser entirely.
    if (field.format == TuneFormat::Hex4)
        return parseHexWord(text);
    const int value = modbus::parseScaled(text, decimalsOf(field.format));
    if (value == modbus::kParseInvalid)
        return std::nullopt;
    // A negative typed value wraps to its two's complement, so -5 becomes 0xFFFB.
    return static_cast<std::uint16_t>(value);
}

} // namespace

void TuneSetup::FormShow() {
    modbus::enterTuneMode(link_);
}

void TuneSetup::FormClose() {
    modbus::releaseFullScanForTune(link_);
}

// awaited_ is cleared so a late answer from the old controller is not reported against the new
// one. The queued mark is reset so a write dropped for the old controller is not later announced
// as refused.
void TuneSetup::controllerSwitched() {
    awaited_ = nullptr;
    queuedFunctionWord_.reset();
    for (const CalibrationField& field : kCalibrationFields)
        window_.setText(field.control, "");
    window_.setText("TuneMessage", "");
    modbus::releaseFullScanForTune(link_);
    if (hooks_.showTuneWindow)
        hooks_.showTuneWindow(false);
}

void TuneSetup::ValueTuneKeyPress(int tag) {
    const CalibrationField* field =
        findIn(kCalibrationFields, [tag](const CalibrationField& f) { return f.tag == tag; });
    if (field == nullptr)
        return;
    const std::string text = window_.text(field->control);
    // The entry is taken: from now on the next read may replace what the box shows.
    window_.setText(field->control, text);
    // Hex entries get no refusal check; their parse result is the only filter.
    if (field->format != TuneFormat::Hex4) {
        if (const auto refusal = device::entryRefusal(field->label, text, decimalsOf(field->format))) {
            refuse(*refusal);
            return;
        }
    }
    // Text that typedWord cannot read queues nothing and shows no message.
    if (const std::optional<std::uint16_t> word = typedWord(*field, text))
        modbus::queueKeyedWrite(link_, field->address, *word);
}

void TuneSetup::FuncCb1Click(int tag) {
    // Set only while showFunctionItems changes a box, so a change made by the program is never
    // written back.
    if (functionEchoGuard_)
        return;
    const FunctionItem* item = findIn(kFunctionItems, [tag](const FunctionItem& f) { return f.bit == tag; });
    if (item == nullptr)
        return;
    // A dropped earlier write is settled first, so the base below is not a word that will never
    // arrive.
    noticeUnconfirmedFunctionWrite();
    // A click before the last one's write was read back builds on that write, not on an older read.
    const std::uint16_t base = baseFunctionWord();
    // Bit operations: a box out of step with the word can never carry into another bit.
    auto word =
        static_cast<std::uint16_t>(window_.checked(item->control) ? (base | item->bit) : (base & ~item->bit));
    // EVT and CT together are not allowed. For example, base 0x0002 (EVT) with CT checked gives
    // 0x0006, so the word falls back to 0x0002. That unchanged base is still written and recorded.
    if ((word & kEventBit) != 0 && (word & kCtBit) != 0)
        word = base;
    modbus::queueKeyedWrite(link_, kFunctionItemsRegister, word);
    // Stays set until writeConfirmed sees no more function-item writes waiting, or
    // noticeUnconfirmedFunctionWrite finds the write gone.
    queuedFunctionWord_ = word;
}

void TuneSetup::PowerRstBtClick(int tag) {
    const ServiceCommand* command =
        findIn(kServiceCommands, [tag](const ServiceCommand& c) { return c.tag == tag; });
    if (command == nullptr)
        return;
    modbus::queueKeyedWrite(link_, command->address, command->value);
    // Only the tune commands report their progress in the status register.
    if (command->address == kTuneCommandRegister)
        modbus::holdFullScanForTune(link_);
    // A new click replaces any earlier awaited command. Answers are matched by address alone, so
    // two commands to the same register cannot be told apart.
    awaited_ = command;
    tell(std::string(command->caption) + ": sent");
}

void TuneSetup::writeAnswered(std::uint16_t address, bool confirmed) {
    if (awaited_ == nullptr || awaited_->address != address)
        return;
    const std::string caption(awaited_->caption);
    if (!confirmed) {
        tell(caption + ": refused by the controller");
        awaited_ = nullptr;
    } else if (address == kTuneCommandRegister) {
        tell(caption + ": confirmed, running");
    } else {
        tell(caption + ": confirmed by the controller");
        awaited_ = nullptr;
    }
}

void TuneSetup::refuse(const std::string& reason) const {
    window_.setText("TuneMessage", reason);
    if (hooks_.refused)
        hooks_.refused(reason);
}

void TuneSetup::tell(const std::string& text) const {
    window_.setText("TuneMessage", text);
    if (hooks_.told)
        hooks_.told(text);
}

void TuneSetup::decode(int step, const modbus::RegisterWords& words, int count) {
    // Checked before the count test, so even an empty answer settles a dropped function-item
    // write.
    noticeUnconfirmedFunctionWrite();
    if (count < 1)
        return;
    const std::uint16_t word = words[0];
    if (step == kFunctionItemsStep) {
        functionWord_ = word;
        // A read that went out before a waiting write shows the controller's word without it.
        showFunctionItems(baseFunctionWord());
        return;
    }
    if (step == kTuneStatusStep) {
        // Acts only while the full scan is held for a tune command. The awaited command is then
        // cleared whatever it is, though only a tune command is told done.
        if (link_.tuneKeepsFullScan && word > kTuneCommandDone) {
            modbus::releaseFullScanForTune(link_);
            if (awaited_ != nullptr && awaited_->address == kTuneCommandRegister)
                tell(std::string(awaited_->caption) + ": done");
            awaited_ = nullptr;
        }
        return;
    }
    // Any other step is looked up among the calibration boxes; a step none of them reads is
    // ignored.
    const CalibrationField* field =
        findIn(kCalibrationFields, [step](const CalibrationField& f) { return f.step == step; });
    if (field == nullptr)
        return;
    device::showReadText(window_, field->control,
                         field->format == TuneFormat::Hex4
                             ? hexWordText(word)
                             : device::formatValue(word, decimalsOf(field->format)));
}

void TuneSetup::writeConfirmed(std::uint16_t address, std::uint16_t value) {
    // The echo first settles an awaited service command with the same address.
    writeAnswered(address, true);
    if (address != kFunctionItemsRegister)
        return;
    functionWord_ = value;
    // Two quick clicks queue A, then B. When A's echo arrives with B still waiting, the mark is
    // kept, so a dropped B is still noticed.
    if (!waitingFunctionWord())
        queuedFunctionWord_.reset();
}

std::optional<std::uint16_t> TuneSetup::waitingFunctionWord() const {
    const auto& waiting = link_.writes.waiting();
    // Searched from the back, because a later write to the register supersedes an earlier one.
    const auto newest = std::find_if(waiting.rbegin(), waiting.rend(), [](const modbus::PendingWrite& write) {
        return write.address == kFunctionItemsRegister;
    });
    return newest == waiting.rend() ? std::nullopt : std::optional(newest->value);
}

std::uint16_t TuneSetup::baseFunctionWord() const {
    return waitingFunctionWord().value_or(functionWord_);
}

void TuneSetup::noticeUnconfirmedFunctionWrite() {
    // A queued word that is no longer waiting and was not echoed (the echo would have reset it)
    // has been dropped.
    if (!queuedFunctionWord_ || waitingFunctionWord())
        return;
    queuedFunctionWord_.reset();
    showFunctionItems(functionWord_);
    refuse("Function items: the controller did not confirm the change; the boxes show its word");
}

void TuneSetup::showFunctionItems(std::uint16_t word) {
    // Only boxes that differ from the word are touched, so unchanged boxes raise no change event.
    for (const FunctionItem& item : kFunctionItems) {
        const bool bitSet = (word & item.bit) != 0;
        if (window_.checked(item.control) == bitSet)
            continue;
        // Setting the box may raise its change event; that event must not write anything back.
        functionEchoGuard_ = true;
        window_.setChecked(item.control, bitSet);
        functionEchoGuard_ = false;
    }
}

} // namespace qlx8::service
