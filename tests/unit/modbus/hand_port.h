#pragma once

#include "modbus/line_discipline.h"

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qlx8::modbus::test_support {

// A port whose clock, input and timer the test moves by hand, as a busy user-interface thread sees
// them: a time-out notice may run long after it was due, with the answer's notice queued behind.
class HandPort final : public serial::ComPort {
public:
    void setPortNumber(std::uint16_t) override {}
    std::uint16_t portNumber() const override { return 1; }
    void setBaud(std::uint32_t) override {}
    std::uint32_t baud() const override { return 9600; }
    void setParity(serial::Parity) override {}
    serial::Parity parity() const override { return serial::Parity::Even; }
    void setDataBits(std::uint16_t) override {}
    std::uint16_t dataBits() const override { return 8; }
    void setStopBits(std::uint16_t) override {}
    std::uint16_t stopBits() const override { return 1; }
    void setOpen(bool) override {}
    bool isOpen() const override { return true; }
    void SendText(std::string_view bytes) override { sent.emplace_back(bytes); }
    std::uint8_t ReadByte() override {
        const std::uint8_t byte = input.front();
        input.pop_front();
        return byte;
    }
    void DiscardInput() override { input.clear(); }
    std::uint16_t CreateTimeoutTimer() override { return 8; }
    void ArmTimeoutTimer(std::uint16_t, std::uint32_t ticks, bool activate) override {
        armedTicks = activate ? std::optional<std::uint32_t>(ticks) : std::nullopt;
    }
    std::chrono::milliseconds timeNow() const override { return now; }
    bool showsCharacterTiming() const override { return characterTiming; }
    std::chrono::milliseconds roundTrip() const override { return networkRoundTrip; }

    // Hands `bytes` to the line as one notice, which announces every byte not yet read.
    void deliver(LineDiscipline& line, std::string_view bytes) {
        input.insert(input.end(), bytes.begin(), bytes.end());
        line.dataAvailable(static_cast<std::uint16_t>(input.size()));
    }

    std::chrono::milliseconds now{1000};
    std::deque<std::uint8_t> input;
    std::optional<std::uint32_t> armedTicks;
    std::vector<std::string> sent;
    bool characterTiming = true;
    std::chrono::milliseconds networkRoundTrip{0};
};

} // namespace qlx8::modbus::test_support
