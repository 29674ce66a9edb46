/*
 * Turns serial line settings into timing: bits per character, how long bytes occupy the wire, and
 * the silence before an RTU frame. A baud of 0 counts as 1, and times round up to whole
 * microseconds.
 */
#include "modbus/frame_gap.h"

#include <algorithm>

namespace qlx8::modbus {

namespace {

constexpr std::uint32_t kFixedGapAbove = 19200;
constexpr std::chrono::microseconds kFixedRtuGap{1750};

} // namespace

std::uint64_t bitsPerCharacter(int dataBits, bool parity, int stopBits) {
    return 1U + static_cast<std::uint64_t>(dataBits) + (parity ? 1U : 0U) +
           static_cast<std::uint64_t>(stopBits);
}

std::chrono::microseconds wireTime(std::size_t bytes, std::uint32_t baud, std::uint64_t bitsPerCharacter) {
    const std::uint64_t rate = std::max<std::uint32_t>(baud, 1);
    return std::chrono::microseconds((bytes * bitsPerCharacter * 1'000'000 + rate - 1) / rate);
}

std::chrono::microseconds rtuFrameGap(std::uint32_t baud, std::uint64_t bitsPerCharacter) {
    const std::uint64_t rate = std::max<std::uint32_t>(baud, 1);
    if (rate > kFixedGapAbove)
        return kFixedRtuGap;
    // The 3.5 characters are computed as 7 halves, rounded up: 9600 baud at 11 bits gives
    // 77,000,000 / 19200 = 4010.4, so 4011 µs.
    return std::chrono::microseconds((7 * bitsPerCharacter * 1'000'000 + 2 * rate - 1) / (2 * rate));
}

} // namespace qlx8::modbus
