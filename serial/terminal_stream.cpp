#include "serial/terminal_stream.h"

#include "serial/serial_error.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace qlx8::serial {

namespace {

bool transientError(int error) {
    return error == EAGAIN || error == EINTR;
}

// What a terminal answers once its device is gone: a pty whose other side
// closed is hung up (EIO), an unplugged USB adapter has no device behind it.
bool deviceGoneError(int error) {
    return error == EIO || error == ENXIO || error == ENODEV;
}

// Whether the terminal is hung up or failing: a read of 0 bytes means that, or, as the line reads
// with no minimum count, only that there was nothing to read.
bool hungUp(int fd) {
    pollfd watched{fd, POLLIN, 0};
    return ::poll(&watched, 1, 0) > 0 && (watched.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

} // namespace

ssize_t TerminalStream::write(std::span<const std::uint8_t> bytes) {
    return ::write(line_.fd.get(), bytes.data(), bytes.size());
}

StreamRead TerminalStream::read(std::span<std::uint8_t> room) {
    const ssize_t count = ::read(line_.fd.get(), room.data(), room.size());
    // Nothing to read on a live line: the input the event loop saw was purged before this ran
    // (after a time-out, say).
    if (count == 0)
        return hungUp(line_.fd.get()) ? StreamRead{0, lossText(0)} : StreamRead{};
    if (count < 0)
        return transientError(errno) ? StreamRead{} : StreamRead{0, lossText(errno)};
    return {static_cast<std::size_t>(count), std::nullopt};
}

std::optional<std::string> TerminalStream::discardInput() {
    if (::tcflush(line_.fd.get(), TCIFLUSH) == 0)
        return std::nullopt;
    const int error = errno;
    if (!deviceGoneError(error))
        throw ESystemError(error, std::system_category().message(error),
                           "cannot purge the input of " + line_.device);
    return lossText(error);
}

std::string TerminalStream::applySettings(const LineSettings& settings) {
    applyLineSettings(line_, settings);
    return {};
}

std::string TerminalStream::lossText(int error) const {
    static_cast<void>(error);
    return line_.device;
}

} // namespace qlx8::serial
