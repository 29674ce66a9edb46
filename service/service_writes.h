#pragma once

#include "modbus/link_state.h"

#include <cstdint>

namespace qlx8::service {

// A write of the tune window: the scan engine sends the calibration key first.
inline void queueKeyedWrite(modbus::LinkState& link, std::uint16_t address, std::uint16_t value) {
    modbus::queueWrite(link, address, value);
    link.pairFirstPending = true;
}

// A number register, then after its echo the value register; the secret codes are read after.
inline void queuePairWrite(modbus::LinkState& link, std::uint16_t numberAddress, std::uint16_t number,
                           std::uint16_t valueAddress, std::uint16_t value) {
    link.pairWriteActive = true;
    link.pairFirstPending = true;
    link.pairFirstAddress = numberAddress;
    link.pairFirstValue = number;
    modbus::queueWrite(link, valueAddress, value);
}

} // namespace qlx8::service
