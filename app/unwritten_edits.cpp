/*
 * Turns queued register writes into the names a user would recognise and strips every edit the
 * controller has not confirmed off the link. describeWrite tries the per-channel parameter blocks
 * through blockWrite first, then a few controller-wide registers, and falls back to the raw
 * address and value. takeUnwrittenEdits sorts the write queue, an active pair write and a pending
 * settings word into "unconfirmed" (matching the request last put on the line) and "not written",
 * and only then calls modbus::dropUnsentWrites. unwrittenSummary joins both lists into one status
 * line with at most four names in each.
 */
#include "app/unwritten_edits.h"

#include "device/control_names.h"
#include "device/register_map.h"
#include "device/value_format.h"
#include "modbus/link_operations.h"
#include "modbus/scan_schedule.h"
#include "service/secret_table.h"

#include <algorithm>
#include <cstdio>

namespace qlx8::app {

namespace {

using device::Parameter;

// Write addresses of the per-channel blocks span eight registers.
constexpr int kBlockSpan = device::kMaxChannels;
// Longer lists are cut after this many names.
constexpr std::size_t kListedEdits = 4;

// Address as four uppercase hex digits: address 0x12A with value 5 reads "register 0x012A = 5".
std::string registerText(const modbus::PendingWrite& write) {
    char address[8];
    std::snprintf(address, sizeof address, "%04X", static_cast<unsigned>(write.address));
    return "register 0x" + std::string(address) + " = " + std::to_string(write.value);
}

// Index into a name list, or the bare number when the list is too short: value 9 against four
// names yields "9".
template <typename Items>
std::string itemOr(const Items& items, std::uint16_t value) {
    return value < items.size() ? std::string(items[value]) : std::to_string(value);
}

// The first block whose eight write addresses hold the address wins, and the channel is the offset
// plus one, so writeBase + 2 is channel 3. A block with no control name is a button group whose
// value picks the button; an unknown group or value returns nullopt at once, without trying later
// blocks, and describeWrite then falls through to its switch. Otherwise values with a field code
// are shown scaled by the block's decimals, input types and alarm modes by their item names, and
// anything else as a plain number.
std::optional<std::string> blockWrite(const modbus::PendingWrite& write) {
    for (const device::ParameterBlock& block : device::kParameterBlocks) {
        if (write.address < block.writeBase || write.address >= block.writeBase + kBlockSpan)
            continue;
        const int channel = write.address - block.writeBase + 1;
        if (block.control.empty()) {
            const auto group = std::ranges::find(device::kButtonGroups, block.parameter,
                                                 &device::ButtonGroupEntry::parameter);
            if (group == device::kButtonGroups.end() || write.value >= group->buttons.size())
                return std::nullopt;
            return device::numbered(group->buttons[write.value].control, channel);
        }
        const std::string name = device::numbered(block.control, channel);
        if (block.fieldCode != 0)
            return name + " " + device::formatValue(write.value, block.decimals);
        if (block.parameter == Parameter::InputType)
            return name + " " + itemOr(device::kInputTypes, write.value);
        if (block.parameter == Parameter::AlarmMode)
            return name + " " + itemOr(device::alarmModeItems(channel), write.value);
        return name + " " + std::to_string(write.value);
    }
    return std::nullopt;
}

} // namespace

// Block addresses never reach the switch. For the temperature unit, 1 is DEGC and any other value
// DEGF.
std::string describeWrite(const modbus::PendingWrite& write) {
    if (auto text = blockWrite(write))
        return *text;
    switch (write.address) {
    case device::kTemperatureUnit:
        return write.value == 1 ? "DEGC" : "DEGF";
    case device::kAutoSynchronize:
        return std::string("AsyCb ") + (write.value == 1 ? "on" : "off");
    case device::kChannelDisableMaskWrite:
        return "channel disable mask " + std::to_string(write.value);
    default:
        return registerText(write);
    }
}

DroppedEdits takeUnwrittenEdits(modbus::LinkState& link, std::uint8_t station) {
    // The line's last request, when it was a write to this controller still pending, went out and
    // its echo has not come.
    const modbus::LineState& line = link.line;
    // The line's request can only have landed when the link is up, past its first poll, and the
    // request is a single-register write to this station.
    const bool writeOnLine = link.connected && !link.firstPollPending && line.station == station &&
                             line.request.function == modbus::FunctionCode::WriteSingleRegister;
    // Both address and value must match, so a different value queued for the same register counts
    // as not written.
    const auto onLine = [&](std::uint16_t address, std::uint16_t value) {
        return writeOnLine && line.request.registerAddress == address && line.request.countOrValue == value;
    };
    DroppedEdits edits;
    const auto& waiting = link.writes.waiting();
    for (std::size_t i = 0; i < waiting.size(); ++i) {
        // The queue is walked oldest first, so the lists keep the order the edits were made in.
        const bool sent = i == 0 && link.writes.frontSent(); // only the oldest can be on its way
        (sent ? edits.unconfirmed : edits.notWritten).push_back(describeWrite(waiting[i]));
    }
    // A pair write is named as one edit, whichever half is on the line; its first address tells
    // the unlock code apart from the secret code entry.
    if (link.pairWriteActive) {
        const bool sent = onLine(link.pairFirstAddress, link.pairFirstValue) ||
                          onLine(link.pairSecondAddress, link.pairSecondValue);
        (sent ? edits.unconfirmed : edits.notWritten)
            .push_back(link.pairFirstAddress == service::kUnlockNumberRegister
                           ? "the unlock code (Secret Setup)"
                           : "the secret code entry");
    }
    if (link.settingsWordPending)
        (onLine(modbus::kSettingsWordRegister, link.settingsWord) ? edits.unconfirmed : edits.notWritten)
            .push_back("the new line settings (Comm. Setup)");
    // Only after the queue, the pair write and the settings word have all been read are the unsent
    // writes dropped.
    modbus::dropUnsentWrites(link);
    return edits;
}

namespace {

std::string listed(std::string text, const std::vector<std::string>& edits) {
    if (edits.size() > 1)
        text += " (" + std::to_string(edits.size()) + ")";
    text += ":";
    for (std::size_t i = 0; i < edits.size() && i < kListedEdits; ++i)
        text += (i == 0 ? " " : ", ") + edits[i];
    if (edits.size() > kListedEdits)
        text += ", ...";
    return text;
}

} // namespace

// Unconfirmed edits come first; two spaces separate the sections, and with nothing dropped the
// text stays empty.
std::string unwrittenSummary(const DroppedEdits& edits) {
    std::string text;
    if (!edits.unconfirmed.empty())
        text = listed("Sent, not confirmed", edits.unconfirmed);
    if (!edits.notWritten.empty())
        text += (text.empty() ? "" : "  ") + listed("Not written", edits.notWritten);
    return text;
}

} // namespace qlx8::app
