#pragma once

#include "sim/file_descriptor.h"

#include <string>

namespace qlx8::sim {

// The simulator's end of the serial line: the master of a pseudo-terminal it creates, or an
// existing device. Non-blocking, raw, 8-bit.
struct SerialLine {
    FileDescriptor fd;
    // What the program opens: the pty's slave device, or the existing device itself.
    std::string devicePath;
    // The pty slave, held open by the simulator too, so that the program closing its side does
    // not hang up the master (reads would fail with EIO until it opened again).
    FileDescriptor slaveKeeper;
};

// Both throw std::system_error naming the failed step.
SerialLine createPseudoTerminal();
SerialLine openDevice(const std::string& path);

} // namespace qlx8::sim
