#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace qlx8::modbus {

// Bits of one character on the wire: start, data, parity when there is one, stop.
std::uint64_t bitsPerCharacter(int dataBits, bool parity, int stopBits);

// How long `bytes` characters of `bitsPerCharacter` bits occupy the line at `baud`, rounded up to
// whole microseconds.
std::chrono::microseconds wireTime(std::size_t bytes, std::uint32_t baud, std::uint64_t bitsPerCharacter);

// The silence before an RTU frame: 3.5 characters of `bitsPerCharacter` bits at `baud`, fixed at
// 1.75 ms above 19200 bps.
std::chrono::microseconds rtuFrameGap(std::uint32_t baud, std::uint64_t bitsPerCharacter);

} // namespace qlx8::modbus
