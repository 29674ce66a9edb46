#include "hand_port.h"
#include "modbus/line_discipline.h"
#include "serial/tick_clock.h"

#include <gtest/gtest.h>

namespace qlx8::modbus {
namespace {

using std::chrono::milliseconds;
using test_support::HandPort;

// The time-out's notice runs half a second late, because the thread was busy; the answer had come
// in time and its notice waits behind. The answer is taken; a second late notice is a time-out.
// One RTU line on a port driven by hand, with a read of one register and its answer, 42.
class LineDiscipline : public ::testing::Test {
protected:
    LineDiscipline() { line.setTimer(port.CreateTimeoutTimer()); }

    HandPort port;
    LineState state;
    std::vector<LineEnd> ends;
    modbus::LineDiscipline line{port, state, [this](const LineEnd& end) { ends.push_back(end); }, nullptr};
    const Request read{FunctionCode::ReadHoldingRegisters, 0x4700, 1};
    const Frame request = asciiToRtu(":010347000001" + lrcOf(":010347000001") + "\r\n");
    const Frame answer =
        std::string("\x01\x03\x02\x00\x2A", 5) + crc16Of(std::string("\x01\x03\x02\x00\x2A", 5));
};

TEST_F(LineDiscipline, ATimeOutNoticedLateLetsTheAnswerThatCameMeanwhileBeRead) {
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

// Asking who answers at an address: silence is nobody there. Once the line has shown how long
// its controllers take, the wait is three times the slowest answer (never more than the usual
// time-out), and the line is free again at once after it, without a hold for a late answer.
TEST_F(LineDiscipline, AskingWhoAnswersWaitsAsLongAsTheLineHasShownItNeeds) {
    constexpr std::uint32_t kUsualTicks = 36;

    line.send(read, 1, Mode::Rtu, request, kUsualTicks, kUsualTicks, false);
    const std::uint32_t beforeAnyAnswer = *port.armedTicks;
    port.now += milliseconds(110); // the answer's first byte comes 110 ms into its time
    port.input.assign(answer.begin(), answer.end());
    line.dataAvailable(static_cast<std::uint16_t>(answer.size()));
    ASSERT_EQ(ends.size(), 1u);
    ASSERT_EQ(ends[0].outcome, TransactionOutcome::Answer);

    line.send(read, 2, Mode::Rtu, request, kUsualTicks, kUsualTicks, false);
    EXPECT_LT(*port.armedTicks, beforeAnyAnswer);
    EXPECT_GE(*port.armedTicks * serial::kTickLength, 3 * state.knowledge.slowestAnswer);
    line.timerExpired();
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[1].outcome, TransactionOutcome::TimedOut);
    EXPECT_TRUE(line.ready()) << "no hold after a silent address";

    line.send(read, 2, Mode::Rtu, request, kUsualTicks, kUsualTicks);
    EXPECT_EQ(*port.armedTicks, beforeAnyAnswer) << "a scan's request waits its usual time";
}

} // namespace
} // namespace qlx8::modbus
