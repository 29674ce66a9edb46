#include "traffic/register_names.h"

#include "device/parameter_catalogue.h"
#include "device/register_map.h"
#include "device/value_format.h"
#include "modbus/frame_codec.h"
#include "modbus/scan_schedule.h"

#include <array>
#include <string_view>
#include <unordered_map>

namespace qlx8::traffic {

namespace {

// A register the monitor names: from the parameter catalogue (value shown through it), or one of
// the status registers below (shown with its decimals).
struct KnownRegister {
    std::string name;
    const device::CatalogueEntry* entry = nullptr;
    int blockEntry = 1;
    int decimals = 0;
};

struct StatusBlock {
    std::string_view name;
    std::uint16_t base;
    int count; // 1: a single register, named without a number
    int decimals;
};

// Registers the catalogue does not hold: status, running program, counters and the link's own.
constexpr auto kStatusBlocks = std::to_array<StatusBlock>({
    {"status", device::kStatusBitsBase, 8, 0},
    {"remaining-s", device::kRemainingSecondsBase, 8, 0},
    {"remaining-min", device::kRemainingMinutesBase, 8, 0},
    {"running-pattern", device::kRunningPatternBase, 8, 0},
    {"running-step", device::kRunningStepBase, 8, 0},
    {"operation-level", device::kOperationLevel, 1, 0},
    {"reread-request", device::kParameterRereadRequest, 1, 0},
    {"ct-current", device::kCtCurrentBase, device::kCtCurrentCount, 1},
    {"firmware-version", device::kFirmwareVersion, 1, 0},
    {"settings-word", modbus::kSettingsWordRegister, 1, 0},
});

// An alarm parameter's name without its alarm number: the block entry says which alarm it is,
// and that depends on the model ("alarm1-hi" gives "alarm-hi").
std::string blockName(const device::CatalogueEntry& entry) {
    std::string name(entry.name);
    if (entry.scope == device::Scope::Alarm1)
        name.erase(5, 1);
    return name;
}

void addCatalogue(std::unordered_map<std::uint16_t, KnownRegister>& known) {
    for (const device::CatalogueEntry& entry : device::parameterCatalogue()) {
        if (entry.scope == device::Scope::Alarm2)
            continue; // the same registers as alarm 1
        const bool perEntry = entry.scope != device::Scope::Device;
        const int count = perEntry ? device::kMaxChannels : 1;
        for (int n = 1; n <= count; ++n) {
            KnownRegister reg{perEntry ? blockName(entry) + std::to_string(n) : std::string(entry.name),
                              &entry, n, entry.decimals};
            known.emplace(static_cast<std::uint16_t>(entry.readBase + n - 1), reg);
            if (entry.writable())
                known.emplace(static_cast<std::uint16_t>(entry.writeBase + n - 1), reg);
        }
    }
}

const std::unordered_map<std::uint16_t, KnownRegister>& knownRegisters() {
    static const auto known = [] {
        std::unordered_map<std::uint16_t, KnownRegister> map;
        addCatalogue(map);
        for (const StatusBlock& block : kStatusBlocks)
            for (int n = 1; n <= block.count; ++n)
                map.emplace(
                    static_cast<std::uint16_t>(block.base + n - 1),
                    KnownRegister{std::string(block.name) + (block.count > 1 ? std::to_string(n) : ""),
                                  nullptr, n, block.decimals});
        return map;
    }();
    return known;
}

std::string hexAddress(std::uint16_t address) {
    return "0x" + modbus::byteToHex(address >> 8) + modbus::byteToHex(address);
}

} // namespace

std::string registerName(std::uint16_t address) {
    const auto& known = knownRegisters();
    const auto found = known.find(address);
    return found != known.end() ? found->second.name : hexAddress(address);
}

NamedWord nameWord(std::uint16_t address, std::uint16_t word) {
    const auto& known = knownRegisters();
    const auto found = known.find(address);
    if (found == known.end())
        return {hexAddress(address), std::to_string(word)};
    const KnownRegister& reg = found->second;
    if (reg.entry != nullptr)
        return {reg.name, device::displayValue(*reg.entry, reg.blockEntry, word)};
    return {reg.name, device::formatValue(word, reg.decimals)};
}

} // namespace qlx8::traffic
