#pragma once

namespace qlx8::sim {

// Faults of the line that hold until switched off, unlike the reply faults armed for a count.
struct LineFaults {
    // The program's adapter hears its own transmission (many RS-485 adapters do): every byte the
    // program sends comes back to it, whatever the controller makes of it.
    bool echo = false;
    // The controller hears nothing (switched off, its end of the bus cut) while the line and an
    // echo stay.
    bool silent = false;
};

} // namespace qlx8::sim
