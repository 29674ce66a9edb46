#pragma once

#include "serial/unique_fd.h"

#include <string>

namespace qlx8::sim {

// The simulator's end of the serial line: the master of a pseudo-terminal it creates, or an
// existing device. Non-blocking, raw, 8-bit.
struct SerialLine {
    serial::UniqueFd fd;
    // What the program opens: the pty's slave device, or the existing device itself.
    std::string devicePath;
    // The pty slave, held open by the simulator too, so that the program closing its side does
    // not hang up the master (reads would fail with EIO until it opened again).
    serial::UniqueFd slaveKeeper;
    // Readable (inotify) when a program opens or closes its side of the pty; only for a pty.
    serial::UniqueFd closeWatch;
};

// What programs did to their side of the pty since the last look.
struct SessionNotices {
    bool closed = false;   // a program closed it
    bool reopened = false; // and a program opened it again after the last close
};

// The line settings the program (or a device server in front of the line) set on the device, as
// its terminal settings hold them: "19200 8N1"; an error text when they cannot be read.
std::string lineSettingsText(const SerialLine& line);

// Consumes the notices waiting on `line.closeWatch`, in the order they came.
SessionNotices takeSessionNotices(const SerialLine& line);

// Both throw std::system_error naming the failed step.
SerialLine createPseudoTerminal();
SerialLine openDevice(const std::string& path);

} // namespace qlx8::sim
