/*
 * Sets the driver's low-latency flag on an open serial descriptor and later clears it only where
 * it was found off, so the result of requestLowLatency must be passed to restoreLowLatency.
 */
#include "serial/low_latency.h"

#include <linux/serial.h>
#include <sys/ioctl.h>

namespace qlx8::serial {

LowLatencyFound requestLowLatency(int fd) {
    serial_struct info{};
    if (::ioctl(fd, TIOCGSERIAL, &info) != 0)
        return LowLatencyFound::Unavailable;
    if ((info.flags & ASYNC_LOW_LATENCY) != 0)
        return LowLatencyFound::On;
    info.flags |= ASYNC_LOW_LATENCY;
    ::ioctl(fd, TIOCSSERIAL, &info);
    // Off even when the set was refused; restore then re-reads the flag, finds it clear and leaves
    // it.
    return LowLatencyFound::Off;
}

void restoreLowLatency(int fd, LowLatencyFound found) noexcept {
    if (found != LowLatencyFound::Off)
        return;
    serial_struct info{};
    if (::ioctl(fd, TIOCGSERIAL, &info) != 0 || (info.flags & ASYNC_LOW_LATENCY) == 0)
        return;
    info.flags &= ~static_cast<int>(ASYNC_LOW_LATENCY);
    ::ioctl(fd, TIOCSSERIAL, &info);
}

} // namespace qlx8::serial
