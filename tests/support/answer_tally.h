#pragma once

#include "modbus/frame_codec.h"
#include "modbus/request_builder.h"
#include "modbus/scan_observer.h"

#include <cstdint>

namespace qlx8::test_support {

// Counts the read answers of the first pass after connecting and the characters each of those
// exchanges puts on the line (the request and its reply). An observer sees the link as it was
// before the answer, so the first answer that finds the pass over closes the tally: it holds the
// pass's own transactions however late the caller looks.
class AnswerTally : public modbus::ScanObserver {
public:
    explicit AnswerTally(modbus::Mode mode) : mode_(mode) {}

    void scanAnswer(int /*step*/, const modbus::LinkState& link, const modbus::RegisterWords& /*words*/,
                    int count) override {
        passOver = passOver || (!link.fullScan && !link.refreshPass);
        if (passOver)
            return;
        ++answers;
        characters += modbus::buildReadRequest(1, 0, static_cast<std::uint8_t>(count), mode_).size() +
                      replyCharacters(count);
    }
    void linkEnded() override {}

    int answers = 0;
    std::uint64_t characters = 0;
    bool passOver = false;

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
