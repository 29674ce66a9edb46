#pragma once

#include "modbus/frame_codec.h"
#include "modbus/request_builder.h"
#include "modbus/scan_observer.h"

#include <cstdint>

namespace qlx8::test_support {

// Counts the read answers the program decodes and the characters each of those exchanges puts
// on the line (the request and its reply), so that a measurement covers exactly the transactions
// it watched and not a request the program has already sent on.
class AnswerTally : public modbus::ScanObserver {
public:
    explicit AnswerTally(modbus::Mode mode) : mode_(mode) {}

    void scanAnswer(int /*step*/, const modbus::LinkState& /*link*/, const modbus::RegisterWords& /*words*/,
                    int count) override {
        ++answers;
        characters += modbus::buildReadRequest(1, 0, static_cast<std::uint8_t>(count), mode_).size() +
                      replyCharacters(count);
    }
    void linkEnded() override {}

    int answers = 0;
    std::uint64_t characters = 0;

private:
    // Station, function, byte count, the words and the check: RTU bytes with a two-byte CRC, or
    // ASCII hex digits with a one-byte LRC between ":" and CR LF.
    std::uint64_t replyCharacters(int count) const {
        const auto bytes = static_cast<std::uint64_t>(3 + 2 * count);
        return mode_ == modbus::Mode::Rtu ? bytes + 2 : 1 + 2 * (bytes + 1) + 2;
    }

    modbus::Mode mode_;
};

} // namespace qlx8::test_support
