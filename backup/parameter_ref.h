#pragma once

#include "device/parameter_catalogue.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qlx8::backup {

// One parameter of one channel (channel 0 for whole-controller parameters).
struct ParameterRef {
    const device::CatalogueEntry* entry = nullptr;
    int channel = 0;
    std::string label() const; // "sv.3", "unit"
    friend bool operator==(const ParameterRef&, const ParameterRef&) = default;
};

struct ParameterValue {
    ParameterRef ref;
    device::ParameterAddress address{};
    std::uint16_t word = 0;
    std::string display() const;
};

// Every channel (or the one channel) of a parameter that a controller with `channelCount`
// channels has; alarm 2 parameters only where the model has a second alarm.
std::vector<ParameterRef> refsOf(const device::CatalogueEntry& entry, int channelCount);

// Every parameter a backup holds, for the controller's channel count, in catalogue order.
std::vector<ParameterRef> backupParameters(int channelCount);

// One read request: a parameter's read block, as far as the channels asked for reach.
struct ParameterBlock {
    const device::CatalogueEntry* entry = nullptr;
    std::uint16_t address = 0;
    int count = 0;
};

// The reads that cover `refs`, one per parameter, in the order the parameters first appear.
// Every ref must exist on a controller with `channelCount` channels.
std::vector<ParameterBlock> blocksOf(std::span<const ParameterRef> refs, int channelCount);

// The values of `refs` from the words of their blocks (`words[i]` answers `blocks[i]`).
std::vector<ParameterValue> valuesOf(std::span<const ParameterRef> refs, int channelCount,
                                     std::span<const ParameterBlock> blocks,
                                     std::span<const std::vector<std::uint16_t>> words);

} // namespace qlx8::backup
