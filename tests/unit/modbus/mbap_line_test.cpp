/*
 * Tests check Modbus TCP (MBAP) framing and how LineDiscipline runs a TCP line. Each request goes
 * out with its own transaction id, answers are matched by that id, and frames of other
 * transactions go to the onStray callback instead of ending the request. MbapLine bundles a
 * HandPort, the LineState and the line, and records every LineEnd and stray, so each test works
 * only through sendRead, deliver and timerExpired. The last test covers RTU over a network, where
 * a port without character timing does not take a pause as a frame's end.
 */
#include "hand_port.h"
#include "modbus/line_discipline.h"
#include "modbus/request_builder.h"

#include <gtest/gtest.h>

namespace qlx8::modbus {
namespace {

using std::chrono::milliseconds;
using test_support::HandPort;

const Request kRead{FunctionCode::ReadHoldingRegisters, 0x4700, 1};
// Station 1's answer to kRead: the value 42, or 99 in an answer that must never be taken.
const std::string kAnswer42("\x01\x03\x02\x00\x2A", 5);
const std::string kAnswer99("\x01\x03\x02\x00\x63", 5);

// A line in TCP, recording how requests ended and the strays it threw away.
struct MbapLine {
    HandPort port;
    LineState state;
    std::vector<LineEnd> ends;
    std::vector<Frame> strays;
    LineDiscipline line{port, state, [this](const LineEnd& end) { ends.push_back(end); }, nullptr};

    // Hands the line the port's timer and records every frame the line throws away as a stray.
    MbapLine() {
        line.setTimer(port.CreateTimeoutTimer());
        line.onStray([this](const Frame& frame) { strays.push_back(frame); });
    }
    // Each read goes to station 1 in TCP, with 10 for both of send's time-out arguments.
    void sendRead() { line.send(kRead, 1, Mode::Tcp, buildRequest(kRead, 1, Mode::Tcp), 10, 10); }
    // The frame last written to the port is the request on the wire, so its id is the one an
    // answer must carry.
    std::uint16_t idInFlight() const { return mbapTransactionId(port.sent.back()); }
};

// An MBAP header is a transaction id, a protocol and a length of two bytes each; the length counts
// the unit byte and the rest of the message, 5 for kAnswer42. Protocol 1, or a length that leaves
// bytes over, is BadHeader, while a length that reaches past the received bytes is ShortFrame. The
// built request has id 0, length 6 and no CRC.
TEST(MbapCodec, ValidatesTheHeaderAndTheMessage) {
    const struct {
        const char* name;
        Frame frame;
        FrameFault fault;
    } cases[] = {
        {"whole", mbapFrame(7, kAnswer42), FrameFault::None},
        {"protocol 1", Frame("\x00\x07\x00\x01\x00\x05", 6) + kAnswer42, FrameFault::BadHeader},
        {"length past the end", Frame("\x00\x07\x00\x00\x00\x06", 6) + kAnswer42, FrameFault::ShortFrame},
        {"length short of the end", Frame("\x00\x07\x00\x00\x00\x04", 6) + kAnswer42, FrameFault::BadHeader},
        {"header only", Frame("\x00\x07\x00\x00\x00\x05", 6), FrameFault::ShortFrame},
        {"another unit", mbapFrame(7, std::string("\x02\x03\x02\x00\x2A", 5)), FrameFault::WrongStation},
        {"byte count", mbapFrame(7, std::string("\x01\x03\x04\x00\x2A", 5)), FrameFault::ByteCount},
    };
    for (const auto& c : cases) {
        const Response response = validateResponse(c.frame, Mode::Tcp, 1);
        EXPECT_EQ(response.fault, c.fault) << c.name;
        EXPECT_EQ(response.valid, c.fault == FrameFault::None) << c.name;
    }
    EXPECT_EQ(validateResponse(mbapFrame(7, kAnswer42), Mode::Tcp, 1).registerValues,
              std::vector<std::uint16_t>{42});
    EXPECT_EQ(buildRequest(kRead, 1, Mode::Tcp),
              Frame("\x00\x00\x00\x00\x00\x06\x01\x03\x47\x00\x00\x01", 12));
}

TEST(MbapLine, EveryRequestGoesOutWithItsOwnTransactionId) {
    MbapLine m;
    m.sendRead();
    const std::uint16_t first = m.idInFlight();
    m.line.timerExpired();
    ASSERT_EQ(m.ends.size(), 1u);
    EXPECT_EQ(m.ends[0].outcome, TransactionOutcome::TimedOut);
    EXPECT_TRUE(m.line.ready()) << "the transaction id guards the next request: no hold";
    m.sendRead();
    EXPECT_NE(m.idInFlight(), first);
    // Bytes 2 onward match the built request, so the line changes only the two-byte id at the
    // front.
    EXPECT_EQ(m.port.sent.back().substr(2), buildRequest(kRead, 1, Mode::Tcp).substr(2));
}

// A frame of another transaction ahead of the answer, however the stream cuts them: thrown away
// whole and reported, and the answer after it is still taken.
TEST(MbapLine, AnotherTransactionsFrameIsThrownAwayAndTheAnswerStillTaken) {
    // Each frame is a 6-byte header plus a 5-byte message, 11 bytes, so the stream is 22: cut 3
    // lies in the stray's header, 11 between the frames and 14 in the answer's header.
    const struct {
        const char* name;
        std::vector<std::size_t> cuts; // where the stream's notices end, in bytes from its start
    } cases[] = {
        {"both in one notice", {}},
        {"a byte per notice", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}},
        {"cut inside the stray's header", {3}},
        {"cut between them", {11}},
        {"cut inside the answer", {14}},
    };
    for (const auto& c : cases) {
        MbapLine m;
        m.sendRead();
        const auto id = m.idInFlight();
        // id + 0x100 differs from id in its high byte, wrapping within 16 bits, so the first frame
        // belongs to another transaction.
        const std::string stream =
            mbapFrame(static_cast<std::uint16_t>(id + 0x100), kAnswer99) + mbapFrame(id, kAnswer42);
        std::size_t from = 0;
        for (const std::size_t cut : c.cuts) {
            m.port.deliver(m.line, stream.substr(from, cut - from));
            from = cut;
        }
        m.port.deliver(m.line, stream.substr(from));
        ASSERT_EQ(m.ends.size(), 1u) << c.name;
        EXPECT_EQ(m.ends[0].outcome, TransactionOutcome::Answer) << c.name;
        EXPECT_EQ(m.ends[0].response.registerValues, std::vector<std::uint16_t>{42}) << c.name;
        ASSERT_EQ(m.strays.size(), 1u) << c.name;
        // The stray is reported as its whole 11-byte frame, however many notices brought it.
        EXPECT_EQ(m.strays[0], stream.substr(0, 11)) << c.name;
    }
}

TEST(MbapLine, OnlyStraysComingEndInATimeOut) {
    MbapLine m;
    m.sendRead();
    const auto id = m.idInFlight();
    const auto armed = m.port.armedTicks;
    for (int i = 1; i <= 3; ++i)
        m.port.deliver(m.line, mbapFrame(static_cast<std::uint16_t>(id - i), kAnswer99));
    EXPECT_TRUE(m.ends.empty());
    EXPECT_EQ(m.port.armedTicks, armed) << "strays do not put the time-out off";
    m.line.timerExpired();
    ASSERT_EQ(m.ends.size(), 1u);
    EXPECT_EQ(m.ends[0].outcome, TransactionOutcome::TimedOut);
    EXPECT_EQ(m.strays.size(), 3u);
}

// The answer a time-out gave up on comes while the next request waits, or while the line is idle:
// a stray either way, which teaches the time-out.
TEST(MbapLine, ALateAnswerIsAStrayAndTeachesTheTimeOut) {
    for (const bool nextRequestFirst : {true, false}) {
        MbapLine m;
        m.sendRead();
        const auto late = m.idInFlight();
        m.line.timerExpired();
        // The late answer comes 700 ms after the time-out fired, and the learned time-out must
        // grow to cover that gap.
        m.port.now += milliseconds(700);
        if (nextRequestFirst)
            m.sendRead();
        m.port.deliver(m.line, mbapFrame(late, kAnswer99));
        EXPECT_EQ(m.strays.size(), 1u);
        EXPECT_EQ(m.ends.size(), 1u) << "only the time-out ended";
        EXPECT_GE(m.state.knowledge.learnedTimeout, milliseconds(700));
        EXPECT_TRUE(nextRequestFirst || m.line.ready());
        if (!nextRequestFirst)
            m.sendRead();
        m.port.deliver(m.line, mbapFrame(m.idInFlight(), kAnswer42));
        ASSERT_EQ(m.ends.size(), 2u);
        EXPECT_EQ(m.ends[1].response.registerValues, std::vector<std::uint16_t>{42});

        // A copy of that answer long after: thrown away, and the controller's pace stays as shown.
        const LineKnowledge known = m.state.knowledge;
        m.port.now += milliseconds(5000);
        // idInFlight still names the request that was just answered, so this frame copies an
        // answer already taken.
        m.port.deliver(m.line, mbapFrame(m.idInFlight(), kAnswer42));
        EXPECT_EQ(m.strays.size(), 2u);
        EXPECT_EQ(m.state.knowledge.slowestAnswer, known.slowestAnswer);
        EXPECT_EQ(m.state.knowledge.learnedTimeout, known.learnedTimeout);
        EXPECT_TRUE(m.line.ready());
    }
}

// 0x0100 is a length of 256 bytes, and a length of 1 covers only the unit byte.
TEST(MbapLine, AHeaderThatCannotBeOneEndsTheRequestAndHoldsTheLine) {
    const struct {
        const char* name;
        std::string header;
    } cases[] = {
        {"protocol 1", std::string("\x00\x01\x00\x01\x00\x05", 6)},
        {"length past any message", std::string("\x00\x01\x00\x00\x01\x00", 6)},
        {"length without a function code", std::string("\x00\x01\x00\x00\x00\x01", 6)},
    };
    for (const auto& c : cases) {
        MbapLine m;
        m.sendRead();
        std::string frame = c.header + kAnswer42;
        // The header gets the request's own id, so the line judges the frame by its header and not
        // as a stray.
        stampTransactionId(frame, m.idInFlight());
        m.port.deliver(m.line, frame);
        ASSERT_EQ(m.ends.size(), 1u) << c.name;
        EXPECT_EQ(m.ends[0].outcome, TransactionOutcome::BadFrame) << c.name;
        EXPECT_EQ(m.ends[0].fault, FrameFault::BadHeader) << c.name;
        EXPECT_FALSE(m.line.ready()) << c.name << ": the stream is out of step until the line is quiet";
    }
}

TEST(MbapLine, TheTimeOutAllowsForTheNetworksRoundTrip) {
    MbapLine local;
    local.sendRead();
    MbapLine network;
    // 200 ms is about 3.6 ticks of 55 ms, which comes to 4 whole ticks on top of the local
    // time-out.
    network.port.networkRoundTrip = milliseconds(200);
    network.sendRead();
    EXPECT_EQ(*network.port.armedTicks, *local.port.armedTicks + 4) << "200 ms in ticks of 55 ms";
}

// RTU over a network: a pause inside the answer is the network's, not the end of the frame.
TEST(RtuOverNetwork, OnlyTheLengthEndsAFrame) {
    const Frame request = buildRequest(kRead, 1, Mode::Rtu);
    const Frame answer = kAnswer42 + crc16Of(kAnswer42);
    const struct {
        bool characterTiming;
        TransactionOutcome afterAPause;
    } cases[] = {{true, TransactionOutcome::BadFrame}, {false, TransactionOutcome::TimedOut}};
    for (const auto& c : cases) {
        HandPort port;
        port.characterTiming = c.characterTiming;
        LineState state;
        std::vector<LineEnd> ends;
        LineDiscipline line(
            port, state, [&](const LineEnd& end) { ends.push_back(end); }, nullptr);
        line.send(kRead, 1, Mode::Rtu, request, 1, 1);
        // The 7-byte answer arrives in notices of 2, 3 and 2 bytes, with no clock movement and no
        // timer between them, so both ports take it whole.
        port.deliver(line, answer.substr(0, 2));
        port.deliver(line, answer.substr(2, 3));
        EXPECT_TRUE(ends.empty());
        port.deliver(line, answer.substr(5));
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(ends[0].outcome, TransactionOutcome::Answer);

        // The second request starts from a fresh LineState, as the first did.
        state = LineState{};
        line.send(kRead, 1, Mode::Rtu, request, 1, 1);
        port.deliver(line, answer.substr(0, 3));
        // The timer fires after 3 of the 7 bytes: with character timing the pause ends a short
        // frame, giving BadFrame, while without it the line still waits for the length and the
        // expiry is a time-out.
        line.timerExpired();
        ASSERT_EQ(ends.size(), 2u);
        EXPECT_EQ(ends[1].outcome, c.afterAPause) << "character timing " << c.characterTiming;
    }
}

} // namespace
} // namespace qlx8::modbus
