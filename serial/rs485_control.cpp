/*
 * Switches a terminal's driver into RS-485 direction control and back. requestRs485 saves what
 * TIOCGRS485 reports before writing new settings with TIOCSRS485, so that restoreRs485 can later
 * write the saved block back. A refusal at either step throws ESystemError through throwRefused.
 */
#include "serial/rs485_control.h"

#include "serial/serial_error.h"

#include <sys/ioctl.h>

#include <cerrno>
#include <system_error>

namespace qlx8::serial {

namespace {

[[noreturn]] void throwRefused(int error, const std::string& device) {
    const std::string reason = std::system_category().message(error);
    throw ESystemError(error, reason,
                       "the driver of " + device + " refuses RS-485 direction control (" + reason + ")");
}

} // namespace

Rs485Found requestRs485(int fd, const std::string& device, const Rs485Settings& settings) {
    Rs485Found found;
    // Reading first also tests whether the driver knows RS-485 at all; a refusal here throws
    // before the device is changed.
    if (::ioctl(fd, TIOCGRS485, &found.settings) != 0)
        throwRefused(errno, device);
    serial_rs485 wanted{};
    // The flags are built from zero, so any other mode bits the device had are cleared; the delays
    // pass as whole milliseconds.
    wanted.flags = SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
    wanted.delay_rts_before_send = static_cast<__u32>(settings.delayBeforeSend.count());
    wanted.delay_rts_after_send = static_cast<__u32>(settings.delayAfterSend.count());
    if (::ioctl(fd, TIOCSRS485, &wanted) != 0)
        throwRefused(errno, device);
    return found;
}

void restoreRs485(int fd, const Rs485Found& found) noexcept {
    serial_rs485 previous = found.settings;
    const int failed = ::ioctl(fd, TIOCSRS485, &previous);
    static_cast<void>(failed);
}

} // namespace qlx8::serial
