#pragma once

#include "device/parameter_catalogue.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qlx8::cli {

class ControllerLink;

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

// The catalogue entry of "NAME" or "NAME.CH"; throws CommandError (usage) naming close matches for a
// mistyped name. Needs no controller, so commands check names before they open the port.
const device::CatalogueEntry& parameterNamed(std::string_view typed);

// "NAME" (all channels) or "NAME.CH". Throws CommandError (usage) naming close matches for a
// mistyped name, and the channels there are for a channel the controller lacks.
std::vector<ParameterRef> selectParameters(std::string_view typed, int channelCount);

// The address of a parameter of a channel; throws CommandError (usage) when the model lacks it.
device::ParameterAddress addressOf(const ParameterRef& ref, int channelCount);

// Reads the words of `refs`, each parameter's block in one request.
std::vector<ParameterValue> readValues(ControllerLink& link, std::span<const ParameterRef> refs);

// Every parameter a backup holds, for the controller's channel count, in catalogue order.
std::vector<ParameterRef> backupParameters(int channelCount);

} // namespace qlx8::cli
