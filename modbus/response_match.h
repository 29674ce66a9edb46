#pragma once

#include "modbus/frame_codec.h"
#include "modbus/request_builder.h"

namespace qlx8::modbus {

// Whether a validated response answers the request in flight: the same function code (or that
// code with bit 7 set, an exception), for a read a byte count of twice the registers asked for,
// for a write an exact echo of register and value. A late or stray frame that passed its
// checksum and address check is thereby kept from being taken for the current step's answer.
bool responseMatches(const Response& response, const Request& request);

} // namespace qlx8::modbus
