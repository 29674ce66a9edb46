#pragma once

#include "modbus/frame_codec.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qlx8::sim {

// Cuts the byte stream from the line into request frames.
// ASCII: a frame runs from ":" to line feed; a ":" always starts a new frame, bytes outside a
// frame are line noise and dropped. RTU: a frame ends when a whole 8-byte request of function 03
// or 06 has arrived, or at a silence of 3.5 characters (reported by the caller, who owns the clock);
// over a network, whose stream has no silence to go by, only a request of function 03 or 06 is a
// frame, and a byte that cannot start one is dropped. TCP: an MBAP frame is as long as its header
// says; a header that cannot be one is dropped. Frames longer than any request the controller
// could accept are dropped whole.
class RequestAssembler {
public:
    static constexpr std::size_t kMaxAsciiFrame = 513;
    static constexpr std::size_t kMaxRtuFrame = 256;

    explicit RequestAssembler(modbus::Mode mode, bool byLengthOnly = false)
        : mode_(mode), byLengthOnly_(byLengthOnly) {}

    modbus::Mode mode() const { return mode_; }
    // Switching framing drops a partly received frame.
    void setMode(modbus::Mode mode);

    std::vector<std::string> feed(std::string_view bytes);
    // The line fell silent: ends a pending RTU frame.
    std::optional<std::string> silence();
    // Whether bytes of an unfinished frame are waiting.
    bool pending() const { return !buffer_.empty() || overflowed_; }

private:
    void feedAscii(char byte, std::vector<std::string>& frames);
    void feedRtu(char byte, std::vector<std::string>& frames);
    void feedMbap(char byte, std::vector<std::string>& frames);

    modbus::Mode mode_;
    bool byLengthOnly_;
    std::string buffer_;
    bool overflowed_ = false;
};

} // namespace qlx8::sim
