#pragma once

#include "serial/termios_line.h"

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qlx8::serial {

// What one read of a stream gave: the count of the line's bytes put in the room, or the loss
// of the stream in words (for OnDeviceLost).
struct StreamRead {
    std::size_t count = 0;
    std::optional<std::string> loss;
};

// What a port session reads and writes: a terminal line (TerminalStream) or a connection to a
// network port (NetworkStream). The session's rings, threads, timers and notices are the same
// for both; a stream says only how its bytes come and go and how its loss is told.
// The user-interface thread reads; writes are serialised by the session's transmit lock, as are
// applySettings and greeting.
class PortStream {
public:
    virtual ~PortStream() = default;

    // The device file or the endpoint ("tcp://10.0.0.5:4001"), for messages.
    virtual const std::string& name() const = 0;
    // The descriptor read, written and watched; -1 until connected.
    virtual int fd() const = 0;

    // Whether connect() must run, on the I/O thread, before the stream carries bytes.
    virtual bool needsConnecting() const { return false; }
    // Connects, also watching `wakeFd` and giving up once `stop` is set; the loss in words when
    // no connection was made (nullopt when connected or given up).
    virtual std::optional<std::string> connect(int wakeFd, const std::atomic<bool>& stop) {
        static_cast<void>(wakeFd);
        static_cast<void>(stop);
        return std::nullopt;
    }
    // What is written first once connected, before any of the line's bytes.
    virtual std::string greeting() { return {}; }
    // Whether a hang-up or error poll shows is left to the reader to find and tell: a socket's
    // error is given once, to whoever asks first, so only one thread may take it. A terminal's
    // loss is also found by the I/O thread, which watches it all the time.
    virtual bool readerFindsHangUp() const { return false; }
    // Whether the line's timing reaches the far end, so that a frame gap means something.
    virtual bool keepsCharacterTiming() const { return true; }

    // The line's bytes as they are written to the stream, when it changes them.
    virtual std::optional<std::string> encode(std::string_view bytes) const {
        static_cast<void>(bytes);
        return std::nullopt;
    }
    // A non-blocking write: the count written, or -1 with errno set.
    virtual ssize_t write(std::span<const std::uint8_t> bytes) = 0;
    // Reads what waits into `room` (a read of nothing is no loss unless the stream is gone).
    virtual StreamRead read(std::span<std::uint8_t> room) = 0;
    // What the stream owes the far end after read() or discardInput() (telnet answers), sent as it is.
    virtual std::string takeReplies() { return {}; }
    // Drops the input waiting; the loss in words when the stream is found gone.
    virtual std::optional<std::string> discardInput() = 0;
    // Sets the line: a terminal is programmed at once (throwing ESystemError when the driver
    // refuses); a network stream keeps the settings and gives the bytes that set them on the
    // far end's port (nothing where the server keeps its own settings).
    virtual std::string applySettings(const LineSettings& settings) = 0;
    // The loss in words after a failure the I/O thread saw: a hang-up, an error, a failed write
    // (`error`, 0 when poll reported it).
    virtual std::string lossText(int error) const = 0;
    // The measured round trip to the far end; 0 for a local line or before connecting.
    virtual std::chrono::milliseconds roundTrip() const { return std::chrono::milliseconds{0}; }
    // Puts back what opening changed and closes; the session's threads have ended.
    virtual void close() noexcept = 0;
};

} // namespace qlx8::serial
