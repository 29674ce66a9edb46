#pragma once

#include "backup/parameter_ref.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qlx8::cli {

class ControllerLink;

using backup::backupParameters;
using backup::ParameterRef;
using backup::ParameterValue;
using backup::refsOf;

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

} // namespace qlx8::cli
