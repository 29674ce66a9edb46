/*
 * Exercises InMemoryPort, a simulated serial port that passes each request sent with SendText to a
 * ModbusServer built on a RegisterModel and hands back the reply through the OnTrigger callback.
 * Bytes and timer expiries arrive only when advance or advanceToNextEvent moves the tick clock,
 * never inside SendText. Each test therefore sends, advances, then inspects what its callback
 * collected. Fault switches for dropping, delaying, splitting, corrupting and echoing shape the
 * next replies, and opening the port needs a port number chosen first.
 */
#include "sim/in_memory_port.h"
#include "sim/register_table.h"
#include "sim_frames.h"

#include "serial/serial_error.h"

#include <gtest/gtest.h>

namespace qlx8::sim {
namespace {

using modbus::Mode;

// One OnTrigger call as the fixture records it: the message kind, its handle and its data word.
struct Notice {
    std::uint16_t msg;
    std::uint16_t handle;
    std::uint16_t data;
};

// An open port to a controller that speaks `mode`, keeping every byte that arrives.
struct OpenLine {
    // model is declared before server and port, which are built from it, so it is constructed
    // first from configFor(mode) and the later members see a ready model.
    explicit OpenLine(Mode mode) : model(configFor(mode)) {
        // The handler reads exactly as many bytes as a data-available notice announces and ignores
        // every other message, so received holds all arrived bytes in order.
        port.OnTrigger = [this](std::uint16_t msg, std::uint16_t, std::uint16_t count) {
            for (std::uint16_t i = 0; msg == serial::kTriggerDataAvailable && i < count; ++i)
                received += static_cast<char>(port.ReadByte());
        };
        // A port number must be set before setOpen(true); a port without one throws ENoPortChosen,
        // as ClosedAndUnpluggedPortsFail shows.
        port.setPortNumber(1);
        port.setOpen(true);
    }
    static ModelConfig configFor(Mode mode) {
        ModelConfig config;
        config.line.mode = mode;
        return config;
    }
    RegisterModel model;
    ModbusServer server{model};
    InMemoryPort port{server};
    std::string received;
};

// Fixture on port 3 that logs every notice and reads at most readPerNotice_ bytes per
// data-available notice, so a test can leave bytes unread in the port.
class InMemoryPortTest : public ::testing::Test {
protected:
    InMemoryPortTest() {
        port_.setPortNumber(3);
        port_.setOpen(true);
        // data counts the bytes waiting; with readPerNotice_ at 5 and 20 bytes waiting, 5 are read
        // and 15 stay in the port.
        port_.OnTrigger = [this](std::uint16_t msg, std::uint16_t handle, std::uint16_t data) {
            notices_.push_back({msg, handle, data});
            if (msg == serial::kTriggerDataAvailable)
                for (std::uint16_t i = 0; i < std::min(data, readPerNotice_); ++i)
                    received_ += static_cast<char>(port_.ReadByte());
        };
    }

    RegisterModel model_{ModelConfig{}};
    ModbusServer server_{model_};
    InMemoryPort port_{server_};
    std::vector<Notice> notices_;
    std::string received_;
    // 0xFFFF is the largest uint16_t, so by default min(data, readPerNotice_) is data and every
    // announced byte is read.
    std::uint16_t readPerNotice_ = 0xFFFF;
};

TEST_F(InMemoryPortTest, ReplyArrivesAsDataAvailableOnTheNextTick) {
    const std::string request = testing::readRequest(1, reg::kSetValue, 2, Mode::Ascii);
    port_.SendText(request);
    EXPECT_TRUE(notices_.empty()) << "nothing arrives within SendText";
    port_.advance();
    ASSERT_EQ(notices_.size(), 1u);
    EXPECT_EQ(notices_[0].msg, serial::kTriggerDataAvailable);
    // The notice's handle is expected to equal the number of bytes read by then, which here is the
    // whole reply.
    EXPECT_EQ(notices_[0].handle, received_.size());
    // The bytes delivered must match exactly what the server returns when handed the same request
    // directly.
    EXPECT_EQ(received_, server_.handle(request, Mode::Ascii));
    EXPECT_EQ(port_.sent(), std::vector<std::string>{request});
}

TEST_F(InMemoryPortTest, UnreadBytesAreAnnouncedAgainWithTheNextInput) {
    readPerNotice_ = 5;
    port_.SendText(testing::readRequest(1, reg::kSetValue, 1, Mode::Ascii));
    port_.advance();
    ASSERT_EQ(notices_.size(), 1u);
    // total is the count announced with the whole reply; only 5 of those bytes are read, and the
    // rest stays buffered.
    const std::uint16_t total = notices_[0].data;
    EXPECT_EQ(received_.size(), 5u);
    port_.advance(3);
    EXPECT_EQ(notices_.size(), 1u) << "no new input, no new notice";
    port_.injectInput("xy");
    port_.advance();
    ASSERT_EQ(notices_.size(), 2u);
    // The second notice announces the leftovers plus the new input: for a reply of N bytes, N - 5
    // + 2.
    EXPECT_EQ(notices_[1].data, total - 5 + 2);
    EXPECT_EQ(received_.substr(0, 1), ":");
}

// Skipping quiet ticks stops on the tick of the next arrival or timer, or at the limit, and does
// there what ticking one by one would have done.
TEST_F(InMemoryPortTest, AdvanceToNextEventStopsWhereSomethingHappens) {
    const std::uint16_t handle = port_.CreateTimeoutTimer();
    port_.ArmTimeoutTimer(handle, 9, true);
    port_.injectInput("ab", 5);
    const struct {
        std::uint32_t limit;
        std::uint32_t passed;
        std::size_t notices;
    } steps[] = {{20, 5, 1}, {20, 4, 2}, {3, 3, 2}, {20, 20, 2}, {0, 0, 2}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.limit);
        const std::uint64_t before = port_.now();
        // advanceToNextEvent returns the ticks it passed, and now() must move by exactly that
        // many.
        EXPECT_EQ(port_.advanceToNextEvent(step.limit), step.passed);
        EXPECT_EQ(port_.now(), before + step.passed);
        EXPECT_EQ(notices_.size(), step.notices);
    }
    ASSERT_EQ(notices_.size(), 2u);
    EXPECT_EQ(notices_[0].msg, serial::kTriggerDataAvailable);
    EXPECT_EQ(received_, "ab");
    EXPECT_EQ(notices_[1].msg, serial::kTriggerTimerExpired);
    EXPECT_EQ(notices_[1].handle, handle);
}

TEST_F(InMemoryPortTest, TimerFiresOnceAfterItsTicks) {
    const std::uint16_t handle = port_.CreateTimeoutTimer();
    // Handles are expected to be nonzero multiples of 8, which is why handle + 1 below cannot be a
    // created handle.
    EXPECT_EQ(handle % 8, 0);
    EXPECT_GT(handle, 0);
    port_.ArmTimeoutTimer(handle, 36, true);
    // 35 ticks of a 36-tick timer pass silently; the 36th fires it.
    port_.advance(35);
    EXPECT_TRUE(notices_.empty());
    port_.advance();
    ASSERT_EQ(notices_.size(), 1u);
    EXPECT_EQ(notices_[0].msg, serial::kTriggerTimerExpired);
    EXPECT_EQ(notices_[0].handle, handle);
    // A timer notice carries the timer's own handle and zero data.
    EXPECT_EQ(notices_[0].data, 0);
    port_.advance(100);
    EXPECT_EQ(notices_.size(), 1u) << "one-shot";

    // Re-armed with 0 ticks it keeps its length; deactivating with new ticks stores nothing.
    port_.ArmTimeoutTimer(handle, 5, false);
    port_.ArmTimeoutTimer(handle, 0, true);
    // Re-armed with 0, the stored length of 36 applies again: 35 ticks pass quietly and the 36th
    // gives the second notice.
    port_.advance(35);
    EXPECT_EQ(notices_.size(), 1u);
    port_.advance();
    EXPECT_EQ(notices_.size(), 2u);
    EXPECT_THROW(port_.ArmTimeoutTimer(handle + 1, 1, true), serial::EBadTimerHandle);
}

TEST_F(InMemoryPortTest, ReplyBeforeTimeOutWhenTheHandlerDisarms) {
    const std::uint16_t handle = port_.CreateTimeoutTimer();
    // Replacing OnTrigger drops the fixture's reading handler; this one only logs, and disarms the
    // timer when data arrives.
    port_.OnTrigger = [&](std::uint16_t msg, std::uint16_t, std::uint16_t) {
        notices_.push_back({msg, 0, 0});
        if (msg == serial::kTriggerDataAvailable)
            port_.ArmTimeoutTimer(handle, 0, false);
    };
    port_.SendText(testing::readRequest(1, reg::kSetValue, 1, Mode::Ascii));
    // The timer is armed for 1 tick, but the test expects the reply's notice on that tick to
    // disarm it first, so only one notice appears over 5 ticks.
    port_.ArmTimeoutTimer(handle, 1, true);
    port_.advance(5);
    ASSERT_EQ(notices_.size(), 1u);
    EXPECT_EQ(notices_[0].msg, serial::kTriggerDataAvailable);
}

TEST_F(InMemoryPortTest, FaultsShapeTheNextReply) {
    const std::string request = testing::readRequest(1, reg::kSetValue, 1, Mode::Ascii);
    // The expected reply comes straight from the server, giving an untouched copy to compare each
    // faulted delivery against.
    const std::string reply = *server_.handle(request, Mode::Ascii);

    // After dropNextReplies nothing arrives for this request; the next request is answered again,
    // as the delay step below shows.
    port_.dropNextReplies();
    port_.SendText(request);
    port_.advance(3);
    EXPECT_TRUE(notices_.empty());

    // delayNextReply(4) holds the reply back: nothing after 3 ticks, all of it on the 4th.
    port_.delayNextReply(4);
    port_.SendText(request);
    port_.advance(3);
    EXPECT_TRUE(notices_.empty());
    port_.advance();
    EXPECT_EQ(received_, reply);

    received_.clear();
    notices_.clear();
    // splitNextReply(3, 2) is expected to give three notices within 6 ticks whose bytes join into
    // the full reply.
    port_.splitNextReply(3, 2);
    port_.SendText(request);
    port_.advance(6);
    EXPECT_EQ(notices_.size(), 3u);
    EXPECT_EQ(received_, reply);

    received_.clear();
    // corruptNextReply keeps the reply's length but changes its bytes so that it fails validation
    // for station 1.
    port_.corruptNextReply(3);
    port_.SendText(request);
    port_.advance();
    ASSERT_EQ(received_.size(), reply.size());
    EXPECT_NE(received_, reply);
    EXPECT_FALSE(modbus::validateResponse(received_, Mode::Ascii, 1).valid);
}

// An adapter that hears itself hands every request back ahead of its reply, also when nothing
// answers it, in both framings.
TEST_F(InMemoryPortTest, EchoComesBackAheadOfTheReply) {
    // Given is answered, Dropped has its reply discarded, ControllerCutOff sets
    // cutOffController(true), and OtherStation goes to station 2, which a default model does not
    // answer.
    enum class Answer { Given, Dropped, ControllerCutOff, OtherStation };
    const struct {
        const char* name;
        Mode mode;
        Answer answer;
    } cases[] = {
        {"ASCII answered", Mode::Ascii, Answer::Given},
        {"RTU answered", Mode::Rtu, Answer::Given},
        {"RTU reply dropped", Mode::Rtu, Answer::Dropped},
        {"ASCII controller cut off", Mode::Ascii, Answer::ControllerCutOff},
        {"RTU to another station", Mode::Rtu, Answer::OtherStation},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds a fresh OpenLine, so no fault or echo setting carries over between
        // cases.
        OpenLine line(c.mode);
        InMemoryPort& port = line.port;
        const std::string& received = line.received;
        port.echoRequests(true);
        if (c.answer == Answer::Dropped)
            port.dropNextReplies();
        // cutOffController is set in every case and is true only for ControllerCutOff.
        port.cutOffController(c.answer == Answer::ControllerCutOff);
        const std::string request = testing::writeRequest(
            c.answer == Answer::OtherStation ? 2 : 1, reg::kSetValue - kParameterWriteOffset, 1234, c.mode);
        port.SendText(request);
        EXPECT_TRUE(received.empty()) << "nothing arrives within SendText";
        port.advance(3);
        // A write's answer repeats the request: the echo alone is one copy.
        EXPECT_EQ(received, c.answer == Answer::Given ? request + request : request);
    }
}

TEST_F(InMemoryPortTest, EchoArrivesOnTheNextTickWhenTheReplyIsLate) {
    const std::string request = testing::readRequest(1, reg::kSetValue, 1, Mode::Ascii);
    port_.echoRequests(true);
    port_.delayNextReply(4);
    port_.SendText(request);
    // With echo on and the reply delayed 4 ticks, the echo still arrives on the first tick and the
    // reply three ticks later.
    port_.advance();
    EXPECT_EQ(received_, request);
    port_.advance(3);
    EXPECT_EQ(received_, request + *server_.handle(request, Mode::Ascii));

    port_.echoRequests(false);
    received_.clear();
    port_.SendText(request);
    port_.advance();
    // With the echo switched off, only the server's reply arrives.
    EXPECT_EQ(received_, *server_.handle(request, Mode::Ascii)) << "switched off";
}

TEST_F(InMemoryPortTest, RtuRequestIsAnsweredInRtu) {
    OpenLine line(Mode::Rtu);
    InMemoryPort& port = line.port;
    const std::string& received = line.received;
    // Eight registers from kPresentValue are read in RTU framing; the reply must validate as RTU
    // and carry 8 values.
    port.SendText(testing::readRequest(1, reg::kPresentValue, 8, Mode::Rtu));
    port.advance();
    const modbus::Response response = modbus::validateResponse(received, Mode::Rtu, 1);
    ASSERT_TRUE(response.valid);
    EXPECT_EQ(response.registerValues.size(), 8u);
}

TEST_F(InMemoryPortTest, ClosedAndUnpluggedPortsFail) {
    bool closed = false;
    port_.OnPortClose = [&] { closed = true; };
    // unplug closes the port and fires OnPortClose; reopening it afterwards fails with
    // EPortNotFound.
    port_.unplug();
    EXPECT_TRUE(closed);
    EXPECT_FALSE(port_.isOpen());
    EXPECT_THROW(port_.SendText(":x\r\n"), serial::EPortNotOpen);
    EXPECT_THROW(port_.setOpen(true), serial::EPortNotFound);

    // A port that never had setPortNumber called refuses to open with ENoPortChosen.
    InMemoryPort fresh{server_};
    EXPECT_THROW(fresh.setOpen(true), serial::ENoPortChosen);
}

} // namespace
} // namespace qlx8::sim
