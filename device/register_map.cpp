/*
 * Resolves main window tags, field codes and scan steps to registers of the per-channel blocks in
 * kParameterBlocks, with each entry at base + entry - 1. Lookups by parameter index the table
 * directly, which a compile-time check keeps valid. Lookups by field code, scan step or group
 * search the table and give nothing when there is no match or the entry lies outside 1..8. It also
 * maps a channel's alarm to its alarm block entry by model size and gives present-value error
 * texts.
 */
#include "device/register_map.h"

#include <algorithm>

namespace qlx8::device {

namespace {

// Controllers with this many channels or fewer carry both alarms in the eight-entry alarm blocks.
constexpr int kFourChannelAlarms = 4;

// parameterBlock() indexes the table by Parameter, so each row must sit at its own position.
constexpr bool rowsFollowParameterOrder() {
    for (std::size_t i = 0; i < kParameterBlocks.size(); ++i) {
        if (kParameterBlocks[i].parameter != static_cast<Parameter>(i)) {
            return false;
        }
    }
    // One row per enumerator: with StartStep last, that is StartStep + 1 rows.
    return kParameterBlocks.size() == static_cast<std::size_t>(Parameter::StartStep) + 1;
}
static_assert(rowsFollowParameterOrder());

bool isEntry(int entry) {
    return entry >= 1 && entry <= kMaxChannels;
}

// Gives the first matching row, or null; several rows share field code 0, so that code is never
// searched for.
const ParameterBlock* findBlock(auto matches) {
    const auto it = std::ranges::find_if(kParameterBlocks, matches);
    return it != kParameterBlocks.end() ? &*it : nullptr;
}

std::uint16_t entryAddress(std::uint16_t base, int entry) {
    // Base 0x1008 and entry 3 give 0x100A.
    return static_cast<std::uint16_t>(base + entry - 1);
}

} // namespace

std::optional<std::string_view> pvErrorText(std::uint16_t word) {
    if (!isPvErrorCode(word)) {
        return std::nullopt;
    }
    const auto it = std::ranges::find(kPvErrors, word, &PvError::code);
    // Codes in 0x8000..0x8FFF that are missing from kPvErrors, such as 0x8007, get the generic
    // text.
    return it != kPvErrors.end() ? it->text : "Unknow ERR";
}

std::optional<WriteTarget> fieldTarget(int fieldCode) {
    if (fieldCode == kChannelDisableMaskFieldCode) {
        return WriteTarget{kChannelDisableMaskWrite, 0};
    }
    // Combo and button blocks carry field code 0, so a code at or below 0 would match one of them.
    if (fieldCode <= 0) {
        return std::nullopt;
    }
    const ParameterBlock* block =
        findBlock([fieldCode](const ParameterBlock& b) { return b.fieldCode == fieldCode; });
    return block != nullptr ? std::optional(WriteTarget{block->writeBase, block->decimals}) : std::nullopt;
}

std::optional<WriteTarget> editBoxTarget(int tag) {
    // The disable mask is one register for all channels, written whole, never per entry.
    if (tag / 10 == kChannelDisableMaskFieldCode) {
        return std::nullopt;
    }
    // Tag 52 is field code 5, entry 2: 0x1028 + 1 = 0x1029 with one decimal.
    const auto target = fieldTarget(tag / 10);
    const int entry = tag % 10;
    if (!target || !isEntry(entry)) {
        return std::nullopt;
    }
    return WriteTarget{entryAddress(target->address, entry), target->decimals};
}

std::optional<std::uint16_t> comboWriteAddress(int tag) {
    const int entry = tag % 10;
    const auto it =
        std::ranges::find(kComboGroups, static_cast<ComboGroup>(tag / 10), &ComboGroupEntry::group);
    if (it == kComboGroups.end() || !isEntry(entry)) {
        return std::nullopt;
    }
    return entryAddress(parameterBlock(it->parameter).writeBase, entry);
}

std::optional<std::uint16_t> buttonWriteAddress(int tag) {
    const int group = tag / 100;
    const int channel = tag % 100 / 10;
    const auto it =
        std::ranges::find(kButtonGroups, static_cast<ButtonGroup>(group), &ButtonGroupEntry::group);
    // Tag 231 is the control method of channel 3, written at 0x10B8 + 2 = 0x10BA; the selection
    // digit is not checked here.
    if (it == kButtonGroups.end() || !isEntry(channel)) {
        return std::nullopt;
    }
    return entryAddress(parameterBlock(it->parameter).writeBase, channel);
}

std::optional<ParameterBlock> blockForScanStep(int scanStep) {
    const ParameterBlock* block =
        findBlock([scanStep](const ParameterBlock& b) { return b.scanStep == scanStep; });
    // Step 42, for example, gives the set value block; a copy of the row is returned.
    return block != nullptr ? std::optional(*block) : std::nullopt;
}

const ParameterBlock& parameterBlock(Parameter parameter) {
    // There is no bounds check: the static_assert above guarantees one row per Parameter.
    return kParameterBlocks[static_cast<std::size_t>(parameter)];
}

std::optional<int> alarmEntry(int channelCount, int alarm, int channel) {
    const bool fourChannelAlarms = channelCount <= kFourChannelAlarms;
    const int channels = fourChannelAlarms ? kFourChannelAlarms : kMaxChannels;
    // With up to four channels only channels 1..4 have alarms; with more, channels 1..8 do.
    if (channel < 1 || channel > channels) {
        return std::nullopt;
    }
    if (alarm == 1) {
        return channel;
    }
    if (alarm == 2 && fourChannelAlarms) {
        // A channel count of 3 with alarm 2 of channel 2 gives entry 6; with eight channels, alarm
        // 2 gives nothing.
        return kFourChannelAlarms + channel;
    }
    return std::nullopt;
}

} // namespace qlx8::device
