#pragma once

#include "serial/com_port.h"
#include "serial/low_latency.h"
#include "serial/rs485.h"
#include "serial/rs485_control.h"
#include "serial/unique_fd.h"

#include <termios.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace qlx8::serial {

// The line parameters of a port, with the component's defaults.
struct LineSettings {
    std::uint32_t baud = 19200;
    Parity parity = Parity::None;
    std::uint16_t dataBits = 8;
    std::uint16_t stopBits = 1;
};

// Throws ESystemError(EINVAL) naming the value when termios cannot express it:
// baud rates are the standard ones from 50 to 4000000, data bits 5 to 8,
// stop bits 1 or 2.
void validateLineSettings(const LineSettings& settings);

// "9600 baud, 7 data bits, even parity, 1 stop bit"
std::string describeLineSettings(const LineSettings& settings);

// What the component changes on a device, as it found it, so that closing puts it back.
struct FoundLine {
    termios settings{};
    LowLatencyFound lowLatency = LowLatencyFound::Unavailable;
    std::optional<Rs485Found> rs485; // when RS-485 direction control was asked for
};

// A terminal device opened for the component.
struct OpenedLine {
    UniqueFd fd;
    std::string device;  // the device file behind the port's path, for messages
    bool pseudoTerminal; // a pty slave: accepts any line setting, passes bytes unchanged
    FoundLine found;     // put back by closeLine
};

// Opens `path` for reading and writing without becoming its controlling
// terminal, non-blocking, held exclusively (TIOCEXCL and an flock, since root
// passes TIOCEXCL), in raw mode without flow control, with DTR and RTS raised
// and the line programmed, low latency asked of the driver where it offers it,
// its pending input discarded, RS-485 direction control asked of the driver when `rs485` is
// enabled. The line settings, low-latency flag and RS-485 mode it found are kept in the line,
// and put back when opening fails. Throws EPortNotFound for a missing device, EPortInUse for
// one held by another program, ESystemError otherwise (also when the driver refuses RS-485).
OpenedLine openLine(const std::filesystem::path& path, const LineSettings& settings,
                    const Rs485Settings& rs485 = {});

// Puts back the line settings, the low-latency flag and the RS-485 mode the line was found
// with, then closes it. Failures are ignored: a device that went away has nothing to
// restore.
void closeLine(OpenedLine& line) noexcept;

// Programs baud, parity, data bits and stop bits. On a real UART a setting the
// driver does not take (tcsetattr fails or reading back shows another value)
// throws ESystemError naming it. A pseudo-terminal has no line to program: it
// keeps 8 bits without parity, is asked for only that and accepts every
// setting, however often the same one is applied.
void applyLineSettings(const OpenedLine& line, const LineSettings& settings);

// Whether the open descriptor is a Unix98 pty slave: a character device with a
// major number of 136 to 143 (the kernel's fixed range for /dev/pts/N). This
// holds inside containers too, where /sys may not show the device.
bool isPseudoTerminal(int fd);

} // namespace qlx8::serial
