#pragma once

#include "modbus/frame_codec.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qlx8::sim::testing {

// The transaction id of the test's Modbus TCP requests.
inline constexpr std::uint16_t kTransactionId = 0x0A07;

// A request framed the way the program's builders do it: ASCII text first, RTU derived from it;
// in TCP the message after an MBAP header with kTransactionId.
inline std::string requestFrame(const std::vector<std::uint8_t>& message, modbus::Mode mode) {
    if (mode == modbus::Mode::Tcp)
        return modbus::mbapFrame(kTransactionId, std::string(message.begin(), message.end()));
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
