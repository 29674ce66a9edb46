/*
 * Cuts incoming request bytes into frames one byte at a time, with one path per mode, all sharing
 * buffer_ for the frame in progress. feed returns each frame finished within the given bytes:
 * none, one or several. A partial frame stays in buffer_ across calls. In RTU mode without
 * byLengthOnly_, the caller ends a frame of unknown length by calling silence; until then
 * overflowed_ swallows the rest of an over-long frame.
 */
#include "sim/request_assembler.h"

#include "modbus/modbus_codes.h"

#include <utility>

namespace qlx8::sim {

namespace {

// Requests of functions 03 and 06 have a fixed length; any other ends with the silence after it.
bool hasFixedLength(std::string_view frame) {
    using modbus::FunctionCode;
    // frame[1] is the function code after the station address; a one-byte frame has no known
    // length yet.
    return frame.size() >= 2 && (frame[1] == static_cast<char>(FunctionCode::ReadHoldingRegisters) ||
                                 frame[1] == static_cast<char>(FunctionCode::WriteSingleRegister));
}

} // namespace

// Setting the current mode again keeps a partial frame.
void RequestAssembler::setMode(modbus::Mode mode) {
    if (mode == mode_)
        return;
    mode_ = mode;
    buffer_.clear();
    overflowed_ = false;
}

std::vector<std::string> RequestAssembler::feed(std::string_view bytes) {
    std::vector<std::string> frames;
    for (const char byte : bytes) {
        if (mode_ == modbus::Mode::Ascii)
            feedAscii(byte, frames);
        else if (mode_ == modbus::Mode::Rtu)
            feedRtu(byte, frames);
        else
            feedMbap(byte, frames);
    }
    return frames;
}

void RequestAssembler::feedAscii(char byte, std::vector<std::string>& frames) {
    // A ':' restarts framing even mid-frame and discards what came before it.
    if (byte == ':') {
        buffer_.assign(1, byte);
        overflowed_ = false;
        return;
    }
    if (buffer_.empty())
        return;
    // An over-long frame is discarded, and the bytes after it are dropped as outside a frame until
    // the next ':'.
    if (buffer_.size() >= kMaxAsciiFrame) {
        buffer_.clear();
        return;
    }
    buffer_ += byte;
    if (byte == '\n')
        frames.push_back(std::exchange(buffer_, {}));
}

void RequestAssembler::feedRtu(char byte, std::vector<std::string>& frames) {
    if (overflowed_)
        return;
    // Everything up to the next silence() is then ignored.
    if (buffer_.size() >= kMaxRtuFrame) {
        buffer_.clear();
        overflowed_ = true;
        return;
    }
    buffer_ += byte;
    // Over a network, a second byte that is not function 03 or 06 shows that the first byte cannot
    // start a request. That byte is dropped and framing resyncs one byte later. Example: 07 01 03
    // … keeps 01 03 ….
    if (byLengthOnly_ && buffer_.size() == 2 && !hasFixedLength(buffer_))
        buffer_.erase(0, 1);
    if (buffer_.size() == modbus::kRtuRequestLength && hasFixedLength(buffer_))
        frames.push_back(std::exchange(buffer_, {}));
}

void RequestAssembler::feedMbap(char byte, std::vector<std::string>& frames) {
    buffer_ += byte;
    if (buffer_.size() < modbus::kMbapHeaderLength)
        return;
    // Evaluated again on each byte once the header is complete; 0 marks an impossible header, and
    // framing restarts at the next byte.
    const std::size_t length = modbus::mbapFrameLength(buffer_);
    if (length == 0)
        buffer_.clear();
    else if (buffer_.size() == length)
        frames.push_back(std::exchange(buffer_, {}));
}

// Outside RTU, or when frames are cut by length only, this does nothing. Otherwise it also lifts
// an overflow, so the next byte starts a fresh frame.
std::optional<std::string> RequestAssembler::silence() {
    if (mode_ != modbus::Mode::Rtu || byLengthOnly_)
        return std::nullopt;
    overflowed_ = false;
    if (buffer_.empty())
        return std::nullopt;
    return std::exchange(buffer_, {});
}

} // namespace qlx8::sim
