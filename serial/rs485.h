#pragma once

#include <chrono>

namespace qlx8::serial {

// RS-485 direction control asked of a built-in UART's driver (Linux TIOCSRS485): RTS raised
// while sending, with the delays the transceiver needs around each send.
struct Rs485Settings {
    bool enabled = false;
    std::chrono::milliseconds delayBeforeSend{0};
    std::chrono::milliseconds delayAfterSend{0};
    friend bool operator==(const Rs485Settings&, const Rs485Settings&) = default;
};

} // namespace qlx8::serial
