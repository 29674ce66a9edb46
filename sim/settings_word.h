#pragma once

#include "modbus/frame_codec.h"

#include <chrono>
#include <cstdint>
#include <optional>

namespace qlx8::sim {

// The line the simulated controller speaks, as its settings word (line/settings_word.h) sets it.
struct LineSettings {
    int stationAddress = 1;
    bool sevenDataBits = true;
    int baudIndex = 2;
    int parityIndex = 1; // 0 none, 1 even, 2 odd
    modbus::Mode mode = modbus::Mode::Ascii;
    bool oneStopBit = true;

    std::uint32_t baud() const;
    // How long `bytes` characters occupy the line at this baud rate.
    std::chrono::microseconds wireTime(std::size_t bytes) const;
};

std::uint16_t encodeSettings(const LineSettings& settings);
// Nothing for a word the controller does not take (line::isAcceptedWord).
std::optional<LineSettings> decodeSettings(std::uint16_t word);

} // namespace qlx8::sim
