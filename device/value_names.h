#pragma once

#include "modbus/request_builder.h"

#include <cstdint>
#include <optional>
#include <string>

namespace qlx8::device {

// A register of a parameter as the windows name it: "Set value of channel 1", "Alarm 1 high of
// channel 3", "Temperature unit". Nothing for registers that are no parameter.
std::optional<std::string> valueName(std::uint16_t address, int channelCount);

// A request in the user's words, for messages about it: "writing 700.0 to Set value of channel 1",
// "reading Set value of channels 1 to 8", "reading the secret codes (Secret Setup)".
std::string requestInWords(const modbus::Request& request, int channelCount);

} // namespace qlx8::device
