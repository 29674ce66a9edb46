#pragma once

#include "modbus/frame_codec.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qlx8::sim::testing {

// A request framed the way the program's builders do it: ASCII text first, RTU derived from it.
inline std::string requestFrame(const std::vector<std::uint8_t>& message, modbus::Mode mode) {
    std::string ascii = ":";
    for (const std::uint8_t byte : message)
        ascii += modbus::byteToHex(byte);
    ascii += modbus::lrcOf(ascii) + "\r\n";
    return mode == modbus::Mode::Ascii ? ascii : modbus::asciiToRtu(ascii);
}

inline std::string readRequest(int station, std::uint16_t start, std::uint16_t count, modbus::Mode mode) {
    return requestFrame({static_cast<std::uint8_t>(station), 0x03, static_cast<std::uint8_t>(start >> 8),
                         static_cast<std::uint8_t>(start & 0xFF), static_cast<std::uint8_t>(count >> 8),
                         static_cast<std::uint8_t>(count & 0xFF)},
                        mode);
}

inline std::string writeRequest(int station, std::uint16_t address, std::uint16_t value, modbus::Mode mode) {
    return requestFrame({static_cast<std::uint8_t>(station), 0x06, static_cast<std::uint8_t>(address >> 8),
                         static_cast<std::uint8_t>(address & 0xFF), static_cast<std::uint8_t>(value >> 8),
                         static_cast<std::uint8_t>(value & 0xFF)},
                        mode);
}

} // namespace qlx8::sim::testing
