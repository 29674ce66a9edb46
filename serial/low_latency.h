#pragma once

namespace qlx8::serial {

// Asks the driver of an open serial device for low-latency mode (ASYNC_LOW_LATENCY through
// TIOCGSERIAL/TIOCSSERIAL). Common USB adapters otherwise hold received bytes for up to 16 ms
// before handing them on, which lengthens every answer. Where the driver has no such mode (a
// pseudo-terminal, CDC-ACM devices) or refuses it, nothing changes. True when the mode is on.
bool requestLowLatency(int fd);

} // namespace qlx8::serial
