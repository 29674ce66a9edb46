/*
 * Turns edits in the main window's controls into single-register writes queued on the link, with
 * each control tag decoded to an address by the register map helpers. Edit-box text is first
 * checked by entryRefusal, which uses the same parser as the write, and refused boxes are listed
 * in the shared state so their mark is set once and cleared once. Button, auto-tune,
 * channel-switch and unit handlers repaint their controls at once, before the re-read confirms the
 * controller's value. The program display mode lives only in the shared state and is never
 * written.
 */
#include "device/parameter_editor.h"

#include "device/control_names.h"
#include "device/display_colours.h"
#include "device/value_format.h"
#include "device/value_names.h"
#include "modbus/link_operations.h"
#include "modbus/parse_scaled.h"

#include <algorithm>

namespace qlx8::device {

namespace {

// The two ends of the signed 16-bit word, formatted with the field's decimals to name the range in
// a refusal; with one decimal the range spans -3276.8 to 3276.7.
constexpr std::uint16_t kLowestWord = 0x8000;  // -32768 before scaling
constexpr std::uint16_t kHighestWord = 0x7FFF; // 32767 before scaling

// Blanks, an optional minus, then digits and points with at least one digit: the parser's grammar.
bool isNumberText(std::string_view text) {
    // Leading blanks are skipped but trailing ones are not, so "12 " fails; an empty or all-blank
    // text has no start and is not a number.
    const std::size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos)
        return false;
    text.remove_prefix(start);
    if (text.front() == '-')
        text.remove_prefix(1);
    const bool onlyDigitsAndPoints =
        std::ranges::all_of(text, [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
    // The digit test keeps "-" or "." alone from passing: " -12.5" passes, "1e3" does not.
    return onlyDigitsAndPoints && std::ranges::any_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// Bit of channel c (1..8) in the disable mask.
std::uint16_t channelBit(int c) {
    // Channel 3 gives 0x0004, the mask bit c - 1.
    return static_cast<std::uint16_t>(1U << (c - 1));
}

} // namespace

std::optional<std::string> entryRefusal(std::string_view what, std::string_view text, int decimals) {
    // A text the parser accepts needs no reason; only failures go on to be told apart.
    if (modbus::parseScaled(text, decimals) != modbus::kParseInvalid)
        return std::nullopt;
    const std::string quoted = "\"" + std::string(text) + "\"";
    // With what "Set value of channel 1" and text "abc" this gives: Set value of channel 1: "abc"
    // is not a number.
    if (!isNumberText(text))
        return std::string(what) + ": " + quoted + " is not a number";
    // Text shaped like a number that the parser still rejects is reported against the range.
    return std::string(what) + ": " + quoted + " is outside " + formatValue(kLowestWord, decimals) + " to " +
           formatValue(kHighestWord, decimals);
}

void ParameterEditor::RangeHi1KeyPress(std::string_view name, int tag) {
    // Tag 233 is field code 23 (set value), entry 3: register 0x1008 + 2 = 0x100A with one
    // decimal. An unknown field code or an entry outside 1..8 ignores the key.
    const auto target = editBoxTarget(tag);
    if (!target)
        return;
    const std::string text = surface_.text(name);
    // The entry is taken: from now on the next read may replace what the box shows.
    surface_.setText(name, text);
    // The reason uses the window's own name for the value; the control name stands in when there
    // is none.
    const std::string what = valueName(target->address, link_.channelCount).value_or(std::string(name));
    // A refused entry keeps the typed text in the box, gets the mark and queues no write.
    if (const auto refusal = entryRefusal(what, text, target->decimals)) {
        markRefused(name, true);
        if (hooks_.entryRefused)
            hooks_.entryRefused(std::string(name), *refusal);
        return;
    }
    markRefused(name, false);
    // The text is parsed again to get the word; a negative result wraps to its two's-complement
    // word, so -1.0 with one decimal writes 0xFFF6.
    modbus::queueWrite(link_, target->address,
                       static_cast<std::uint16_t>(modbus::parseScaled(text, target->decimals)));
}

void ParameterEditor::cancelEntry(std::string_view name) {
    // Read texts are keyed by the box's control key, the same key the refused list uses.
    const auto read = state_.readTexts.find(controlKey(name));
    surface_.setText(name, read != state_.readTexts.end() ? read->second : std::string());
    markRefused(name, false);
}

// The list never holds a key twice, and the colour changes only when the mark does, so repeated
// calls with the same flag do nothing.
void ParameterEditor::markRefused(std::string_view name, bool refused) {
    auto& marked = state_.refusedEntries;
    const std::string key = controlKey(name);
    const auto it = std::ranges::find(marked, key);
    if (refused && it == marked.end()) {
        marked.push_back(key);
        surface_.setColor(name, kRefusedEntry);
    } else if (!refused && it != marked.end()) {
        marked.erase(it);
        surface_.setColor(name, kWhite);
    }
}

void ParameterEditor::Input1Change(int tag, int itemIndex) {
    // Tag 13 is the input type of channel 3 at 0x10A2; tag 25 is the alarm mode of alarm entry 5
    // at 0x10C4. A negative item index, meaning no item is chosen, writes nothing.
    const auto address = comboWriteAddress(tag);
    if (!address || itemIndex < 0)
        return;
    // The item's position in the combo is the word written.
    modbus::queueWrite(link_, *address, static_cast<std::uint16_t>(itemIndex));
}

void ParameterEditor::RUN1Click(int tag) {
    const auto address = buttonWriteAddress(tag);
    if (!address)
        return;
    // Tag 312 is output 1 mode (group 3), channel 1, selection 2 (COOL).
    const auto group = static_cast<ButtonGroup>(tag / 100);
    const int channel = tag % 100 / 10;
    int selection = tag % 10;
    // kButtonGroups lists groups 1..4 in order, so group - 1 indexes its row; buttonWriteAddress
    // has already rejected unknown groups.
    const int buttons = static_cast<int>(kButtonGroups[static_cast<std::size_t>(group) - 1].buttons.size());
    if (selection < 1 || selection > buttons)
        return;
    // Output modes have a fourth value, "none": clicking the lit button turns the output off.
    const bool outputMode = group == ButtonGroup::Output1Mode || group == ButtonGroup::Output2Mode;
    if (outputMode && state_.selection(group, channel) == selection)
        selection = buttons + 1;
    // The panel shows the new selection before the write is sent; the next read confirms or
    // replaces it.
    panels_.selectButton(group, channel, selection);
    // Selection s writes s - 1, so RUN (selection 2) writes 1.
    modbus::queueWrite(link_, *address, static_cast<std::uint16_t>(selection - 1));
}

void ParameterEditor::AT1Click(int tag) {
    const int channel = tag;
    // The channel is checked only against 1..8, not against the detected channel count.
    if (channel < 1 || channel > kMaxChannels)
        return;
    ChannelStore& store = state_.channel(channel);
    // The state changes only with the next read of the auto-tune block.
    const bool start = store.autoTuneState == 0;
    store.autoTuneLamp = start;
    panels_.showAutoTune(channel, start);
    // Channel 2 writes at 0x10E0 + 1 = 0x10E1; 1 starts tuning, 0 stops it.
    modbus::queueWrite(
        link_, static_cast<std::uint16_t>(parameterBlock(Parameter::AutoTune).writeBase + channel - 1),
        start ? 1 : 0);
}

void ParameterEditor::ProgDispSV2Change(int tag, int itemIndex) {
    const int channel = tag;
    // The item index must be one of the kProgramDisplayModes modes.
    if (channel < 1 || channel > kMaxChannels || itemIndex < 0 || itemIndex >= kProgramDisplayModes)
        return;
    state_.channel(channel).programDisplayMode = static_cast<ProgramDisplayMode>(itemIndex);
    // The operation and level panels choose the same mode.
    surface_.setItemIndex(numbered("ProgDispSV", channel), itemIndex);
    surface_.setItemIndex(numbered("LevelProgDispSV", channel), itemIndex);
}

void ParameterEditor::Ch1EnPLClick(int tag) {
    const int channel = tag + 1;
    // The switch tag is the channel minus one, so tag 0 is channel 1; clicks at any operation
    // level other than 0 are ignored.
    if (state_.displayLevel != 0 || channel < 1 || channel > kMaxChannels)
        return;
    // A mask of 0x0005 with a click on tag 1 (channel 2) becomes 0x0007, so channel 2 is disabled.
    state_.disableMask ^= channelBit(channel);
    const bool disabled = (state_.disableMask & channelBit(channel)) != 0;
    const std::string name = numbered("Ch", channel, "EnPL");
    surface_.setColor(name, disabled ? kGrey : kGreen);
    surface_.setFontColor(name, disabled ? kSilver : kWhite);
    // The whole mask goes to its single write register, so the local copy must hold every
    // channel's current bit.
    modbus::queueWrite(link_, kChannelDisableMaskWrite, state_.disableMask);
}

void ParameterEditor::DEGCClick(int tag) {
    // Only tags 0 and 1 are units; any other tag, and any click above operation level 0, is
    // ignored.
    if (state_.displayLevel != 0 || (tag != 0 && tag != 1))
        return;
    const bool celsius = tag == 1;
    surface_.setColor("DEGC", celsius ? kBlue : kGrey);
    surface_.setColor("DEGF", celsius ? kGrey : kBlue);
    // The tag itself is the word: 1 writes Celsius, 0 Fahrenheit.
    modbus::queueWrite(link_, kTemperatureUnit, static_cast<std::uint16_t>(tag));
}

} // namespace qlx8::device
