#pragma once

#include <cstdint>

namespace qlx8::sim {

// Exception codes of a Modbus exception response (function code | 0x80, then this code).
enum class ModbusException : std::uint8_t {
    IllegalFunction = 0x01,
    IllegalDataAddress = 0x02,
    IllegalDataValue = 0x03,
    // The controller refuses the write in its present state (a calibration write without its key).
    ServerDeviceFailure = 0x04,
};

} // namespace qlx8::sim
