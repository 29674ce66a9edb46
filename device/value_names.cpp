/*
 * Names registers and requests for messages by matching addresses against the parameter catalogue.
 * parameterAt finds the entry and channel behind an address, and valueName turns that into a
 * capitalised title. requestInWords phrases a write with its value, or a read of one register or
 * of a run of channels, and falls back to named register areas or a hex address when no parameter
 * matches.
 */
#include "device/value_names.h"

#include "device/parameter_catalogue.h"
#include "device/register_map.h"
#include "modbus/frame_codec.h"

#include <array>
#include <string_view>

namespace qlx8::device {

namespace {

struct Found {
    const CatalogueEntry* entry;
    int channel; // 0: the whole controller
    int blockEntry;
};

// Returns the first catalogue entry whose read or write register is the address, so catalogue
// order decides any overlap. Device entries report channel 0 and block entry 1, and a channel
// entry's write address counts only when it is nonzero.
std::optional<Found> parameterAt(std::uint16_t address, int channelCount) {
    for (const CatalogueEntry& entry : parameterCatalogue()) {
        if (entry.scope == Scope::Device) {
            if (entry.readBase == address || (entry.writable() && entry.writeBase == address))
                return Found{&entry, 0, 1};
            continue;
        }
        for (int channel = 1; channel <= channelCount; ++channel) {
            const auto at = addressOf(entry, channel, channelCount);
            if (at && (at->read == address || (at->write != 0 && at->write == address)))
                return Found{&entry, channel, at->blockEntry};
        }
    }
    return std::nullopt;
}

std::string capitalised(std::string_view title) {
    std::string text(title);
    if (!text.empty() && text.front() >= 'a' && text.front() <= 'z')
        text.front() = static_cast<char>(text.front() - 'a' + 'A');
    return text;
}

// Registers that are no parameter, by the window or part of it that shows them.
struct Area {
    std::uint16_t first;
    std::uint16_t last;
    std::string_view name;
};
// Ranges are inclusive and are checked in order, so the first area that holds an address names it.
constexpr auto kAreas = std::to_array<Area>({
    {0x4600, 0x461F, "the running programs' pattern, step and time"},
    {kStatusBitsBase, kStatusBitsBase + 7, "the channels' status"},
    {0x4640, 0x464C, "the secret codes (Secret Setup)"},
    {0x4668, 0x46FF, "the ramp/soak program"},
    {0x47F1, 0x47F2, "the tune window's key and commands"},
    {0x4808, 0x481D, "the tune window"},
    {kParameterRereadRequest, kParameterRereadRequest,
     "the controller's request to read every parameter again"},
    {0x481F, 0x481F, "POWER RESET (tune window)"},
    {0x4820, 0x4820, "the communication settings"},
    {0x4821, 0x4824, "the tune window"},
    {kCtCurrentBase, kCtCurrentBase + kCtCurrentCount - 1, "the CT currents"},
});

// The firmware version's register takes the tune window's key when written.
std::string areaName(std::uint16_t address, bool write) {
    if (!write && address == kFirmwareVersion)
        return "the firmware version";
    for (const Area& area : kAreas)
        if (address >= area.first && address <= area.last)
            return std::string(area.name);
    // Any other address is written as its high byte, then its low byte, in hex.
    return "register 0x" + modbus::byteToHex(address >> 8) + modbus::byteToHex(address);
}

} // namespace

std::optional<std::string> valueName(std::uint16_t address, int channelCount) {
    const auto found = parameterAt(address, channelCount);
    if (!found)
        return std::nullopt;
    const std::string title = capitalised(found->entry->title);
    return found->channel == 0 ? title : title + " of channel " + std::to_string(found->channel);
}

std::string requestInWords(const modbus::Request& request, int channelCount) {
    const std::uint16_t address = request.registerAddress;
    const auto found = parameterAt(address, channelCount);
    if (request.function == modbus::FunctionCode::WriteSingleRegister) {
        if (!found)
            return "writing " + areaName(address, true);
        // The value is shown as the parameter's display text for its block entry. Dereferencing
        // valueName holds because it repeats the same lookup that just succeeded.
        return "writing " + displayValue(*found->entry, found->blockEntry, request.countOrValue) + " to " +
               *valueName(address, channelCount);
    }
    if (!found)
        return "reading " + areaName(address, false);
    // A read of several registers looks up its last register too: a read at 0x100 with count 8
    // looks up 0x107.
    const auto last =
        request.countOrValue > 1
            ? parameterAt(static_cast<std::uint16_t>(address + request.countOrValue - 1), channelCount)
            : std::nullopt;
    // A run of channels is named only when both ends are the same channel parameter on different
    // channels. A device-wide entry, a single register, an unmatched last register or a different
    // parameter names the first register alone.
    if (found->channel == 0 || !last || last->entry != found->entry || last->channel == found->channel)
        return "reading " + *valueName(address, channelCount);
    return "reading " + capitalised(found->entry->title) + " of channels " + std::to_string(found->channel) +
           " to " + std::to_string(last->channel);
}

} // namespace qlx8::device
