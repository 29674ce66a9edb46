/*
 * Maps a Modbus exception code to its standard meaning. It also tells a receiver how many RTU
 * bytes an answer will have once its first three bytes are in, so a frame can be cut by length
 * rather than by silence.
 */
#include "modbus/modbus_codes.h"

#include <array>

namespace qlx8::modbus {

namespace {

// Station, function code, exception code and the CRC.
constexpr std::size_t kRtuExceptionLength = 5;
// Station, function code, byte count and the CRC around the registers.
constexpr std::size_t kRtuReadOverhead = 5;

} // namespace

std::string_view exceptionMeaning(std::uint8_t code) {
    static constexpr std::array<std::string_view, 12> kMeanings{
        "unknown exception",  "illegal function",         "illegal data address",
        "illegal data value", "server device failure",    "acknowledge",
        "server device busy", "negative acknowledge",     "memory parity error",
        "unknown exception",  "gateway path unavailable", "gateway target device failed to respond",
    };
    // Code 0, code 9 and any code from 12 up all give the first entry, "unknown exception".
    return code < kMeanings.size() ? kMeanings[code] : kMeanings[0];
}

std::size_t rtuAnswerLength(std::uint8_t function, std::uint8_t thirdByte) {
    // A read of 10 registers is answered with byte count 20, so the answer is 20 + 5 = 25 bytes.
    if (function == static_cast<std::uint8_t>(FunctionCode::ReadHoldingRegisters))
        return thirdByte + kRtuReadOverhead;
    // A single-register write is answered by an echo of the request, so its answer is as long as
    // the request.
    if (function == static_cast<std::uint8_t>(FunctionCode::WriteSingleRegister))
        return kRtuRequestLength;
    if ((function & kExceptionBit) != 0)
        return kRtuExceptionLength;
    return 0;
}

} // namespace qlx8::modbus
