#pragma once

#include "modbus/frame_codec.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace qlx8::sim {

// A whole Modbus message (address, function code, data) framed for the line: ASCII as ":" + hex
// + LRC + CR LF, RTU as the bytes + CRC-16 low byte first, TCP after an MBAP header with
// transaction id 0 (the reply takes its request's).
modbus::Frame encodeFrame(std::span<const std::uint8_t> message, modbus::Mode mode);

// The message inside a received frame, or nothing when the frame is malformed or its LRC or CRC
// does not match. An ASCII frame must be ":" + an even number of hex digits + CR LF; an MBAP
// frame's header must give protocol 0 and the length of the rest.
std::optional<std::vector<std::uint8_t>> decodeFrame(std::string_view frame, modbus::Mode mode);

} // namespace qlx8::sim
