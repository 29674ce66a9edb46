#pragma once

#include "serial/rs485.h"

#include <linux/serial.h>

#include <string>

namespace qlx8::serial {

// What a device's driver held for RS-485 before the port changed it.
struct Rs485Found {
    serial_rs485 settings{};
};

// Asks the driver of the open terminal `fd` for RS-485 direction control: RTS raised while
// sending and dropped after, with the delays of `settings`. Returns what the device had, for
// restoreRs485. Throws ESystemError saying that the driver of `device` refuses RS-485 direction
// control, and why, when it does (a USB adapter or a pty has no such mode).
Rs485Found requestRs485(int fd, const std::string& device, const Rs485Settings& settings);

// Puts back what the device had; a device gone has nothing to put back.
void restoreRs485(int fd, const Rs485Found& found) noexcept;

} // namespace qlx8::serial
