#pragma once

namespace qlx8::serial {

// The driver's low-latency flag as the component found it when it opened the port.
enum class LowLatencyFound { Unavailable, On, Off };

// Asks the driver of an open serial device for low-latency mode (ASYNC_LOW_LATENCY through
// TIOCGSERIAL/TIOCSSERIAL). Common USB adapters otherwise hold received bytes for up to 16 ms
// before handing them on, which lengthens every answer. Where the driver has no such mode (a
// pseudo-terminal, CDC-ACM devices) nothing changes; a refusal leaves the flag as it was.
// Returns the flag as it was before.
LowLatencyFound requestLowLatency(int fd);

// Clears the flag again where requestLowLatency found it off, so the device goes back to
// other programs as the component found it. Failures are ignored: the port is closing.
void restoreLowLatency(int fd, LowLatencyFound found) noexcept;

} // namespace qlx8::serial
