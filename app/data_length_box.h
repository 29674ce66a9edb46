#pragma once

#include "device/control_surface.h"

#include <string_view>

namespace qlx8::app {

// A data length box next to a Modbus format choice, in the settings dialog and in the main
// window alike: with RTU it shows 8 bits and cannot be changed; with ASCII it can, and keeps
// what it shows.
void followModbusFormat(device::ControlSurface& surface, std::string_view dataLengthBox, int modbusIndex);

} // namespace qlx8::app
