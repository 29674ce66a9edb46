#pragma once

#include "modbus/link_state.h"

#include <cstdint>

namespace qlx8::service {

// A write of the tune window: the scan engine sends the calibration key first.
inline void queueKeyedWrite(modbus::LinkState& link, std::uint16_t address, std::uint16_t value) {
    modbus::queueWrite(link, address, value);
    link.pairFirstPending = true;
}

} // namespace qlx8::service
