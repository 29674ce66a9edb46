#include "modbus/line_discipline.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>

namespace qlx8::modbus {
namespace {

using std::chrono::milliseconds;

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
    void SendText(std::string_view) override {}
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
    milliseconds timeNow() const override { return now; }

    milliseconds now{1000};
    std::deque<std::uint8_t> input;
    std::optional<std::uint32_t> armedTicks;
};

// The time-out's notice runs half a second late, because the thread was busy; the answer had come
// in time and its notice waits behind. The answer is taken; a second late notice is a time-out.
TEST(LineDiscipline, ATimeOutNoticedLateLetsTheAnswerThatCameMeanwhileBeRead) {
    HandPort port;
    LineState state;
    std::vector<LineEnd> ends;
    LineDiscipline line(
        port, state, [&](const LineEnd& end) { ends.push_back(end); }, nullptr);
    line.setTimer(port.CreateTimeoutTimer());
    const Request read{FunctionCode::ReadHoldingRegisters, 0x4700, 1};
    const Frame request = asciiToRtu(":010347000001" + lrcOf(":010347000001") + "\r\n");
    const Frame answer =
        std::string("\x01\x03\x02\x00\x2A", 5) + crc16Of(std::string("\x01\x03\x02\x00\x2A", 5));

    line.send(read, 1, Mode::Rtu, request, 1, 1);
    port.now += milliseconds(500);
    line.timerExpired();
    EXPECT_TRUE(ends.empty()) << "not a time-out yet";
    EXPECT_EQ(port.armedTicks, 1u);
    port.input.assign(answer.begin(), answer.end());
    line.dataAvailable(static_cast<std::uint16_t>(answer.size()));
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].outcome, TransactionOutcome::Answer);
    EXPECT_EQ(ends[0].response.registerValues, std::vector<std::uint16_t>{42});

    line.send(read, 1, Mode::Rtu, request, 1, 1);
    port.now += milliseconds(500);
    line.timerExpired();
    port.now += milliseconds(500);
    line.timerExpired();
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[1].outcome, TransactionOutcome::TimedOut) << "the grace is one tick, once";
}

} // namespace
} // namespace qlx8::modbus
