#pragma once

#include <cstdint>
#include <string_view>

namespace qlx8::modbus {

// The two Modbus functions the controller is spoken to with.
enum class FunctionCode : std::uint8_t { ReadHoldingRegisters = 0x03, WriteSingleRegister = 0x06 };

// Set in the function code of an exception response, which then carries one exception code.
inline constexpr std::uint8_t kExceptionBit = 0x80;

// The exception codes a controller (or the simulator) answers with.
enum class ExceptionCode : std::uint8_t {
    IllegalFunction = 0x01,
    IllegalDataAddress = 0x02,
    IllegalDataValue = 0x03,
    // The controller refuses the write in its present state (a calibration write without its key).
    ServerDeviceFailure = 0x04,
};

// The standard Modbus meaning of an exception code ("illegal data value" for 3, "server device
// failure" for 4); "unknown exception" for a code the standard does not name.
std::string_view exceptionMeaning(std::uint8_t code);

// Every request the controller takes (functions 03 and 06) is eight bytes in RTU: station,
// function, four data bytes, CRC.
inline constexpr std::size_t kRtuRequestLength = 8;

// The RTU length of an answer from its first three bytes (station, function, then the byte count
// of a read or the exception code); 0 when the function code gives none and silence must end it.
std::size_t rtuAnswerLength(std::uint8_t function, std::uint8_t thirdByte);

} // namespace qlx8::modbus
