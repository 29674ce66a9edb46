#pragma once

#include "serial/termios_line.h"

#include <string>

namespace qlx8::serial {

// The telnet COM-PORT-OPTION commands (RFC 2217) that set a remote port's line as `settings`
// has it: baud rate, data bits, parity and stop bits, without flow control, in one piece of
// bytes to send as they are.
std::string comPortSettingCommands(const LineSettings& settings);

} // namespace qlx8::serial
