#pragma once

#include "modbus/frame_codec.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

namespace qlx8::sim {

// The controller's communication settings, packed into one word as the settings dialog writes it
// to 0x4820: bits 15-8 station address, 7 seven data bits, 6-4 baud index, 3-2 parity index,
// 1 RTU, 0 one stop bit.
struct LineSettings {
    int stationAddress = 1;
    bool sevenDataBits = true;
    int baudIndex = 2;
    int parityIndex = 1; // 0 none, 1 even, 2 odd
    modbus::Mode mode = modbus::Mode::Ascii;
    bool oneStopBit = true;

    std::uint32_t baud() const;
    // Bits on the wire per character: start, data, parity, stop.
    int bitsPerCharacter() const;
    // How long `bytes` characters occupy the line at this baud rate.
    std::chrono::microseconds wireTime(std::size_t bytes) const;
};

inline constexpr std::array<std::uint32_t, 7> kBaudRates{2400, 4800, 9600, 19200, 38400, 57600, 115200};

// The settings of a freshly reset controller: 9600 bps, even parity, 7 bits, 1 stop bit, ASCII, station 1.
inline constexpr std::uint16_t kDefaultSettingsWord = 421;

std::uint16_t encodeSettings(const LineSettings& settings);
// Nothing when the word names no station (0 or above 247) or a baud or parity index off its list.
std::optional<LineSettings> decodeSettings(std::uint16_t word);
// Index of a baud rate in kBaudRates, or nothing when the rate is not one the controller offers.
std::optional<int> baudIndexOf(std::uint32_t baud);

} // namespace qlx8::sim
