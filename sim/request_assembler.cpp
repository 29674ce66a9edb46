#include "sim/request_assembler.h"

#include <utility>

namespace qlx8::sim {

namespace {

// Functions 03 and 06 both carry address, function, four data bytes and the CRC.
constexpr std::size_t kFixedRtuRequest = 8;

bool hasFixedLength(std::string_view frame) {
    return frame.size() >= 2 && (frame[1] == 0x03 || frame[1] == 0x06);
}

} // namespace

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
        else
            feedRtu(byte, frames);
    }
    return frames;
}

void RequestAssembler::feedAscii(char byte, std::vector<std::string>& frames) {
    if (byte == ':') {
        buffer_.assign(1, byte);
        overflowed_ = false;
        return;
    }
    if (buffer_.empty())
        return;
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
    if (buffer_.size() >= kMaxRtuFrame) {
        buffer_.clear();
        overflowed_ = true;
        return;
    }
    buffer_ += byte;
    if (buffer_.size() == kFixedRtuRequest && hasFixedLength(buffer_))
        frames.push_back(std::exchange(buffer_, {}));
}

std::optional<std::string> RequestAssembler::silence() {
    if (mode_ == modbus::Mode::Ascii)
        return std::nullopt;
    overflowed_ = false;
    if (buffer_.empty())
        return std::nullopt;
    return std::exchange(buffer_, {});
}

} // namespace qlx8::sim
