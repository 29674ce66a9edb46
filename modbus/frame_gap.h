#pragma once

#include <chrono>
#include <cstdint>

namespace qlx8::modbus {

// The silence before an RTU frame: 3.5 characters of `bitsPerCharacter` bits at `baud`, fixed at
// 1.75 ms above 19200 bps.
std::chrono::microseconds rtuFrameGap(std::uint32_t baud, std::uint64_t bitsPerCharacter);

} // namespace qlx8::modbus
