#include "modbus/sync_client.h"
#include "sim/in_memory_port.h"
#include "sim/modbus_server.h"
#include "sim/register_model.h"

#include <gtest/gtest.h>

namespace qlx8 {
namespace {

using modbus::ClientFailure;
using modbus::Mode;

// The synchronous client over the simulator's in-memory port: virtual time moves on one tick per
// pump, so time-outs and retries run deterministically.
class SyncClientTest : public ::testing::TestWithParam<Mode> {
protected:
    SyncClientTest() {
        port_.setPortNumber(1);
        port_.setOpen(true);
        port_.speakModbusTcp(GetParam() == Mode::Tcp);
        client_.emplace(
            port_,
            [this](const std::function<bool()>& done, std::chrono::milliseconds) {
                if (!done())
                    port_.advance(1);
            },
            modbus::SyncClientOptions{1, GetParam(), std::chrono::milliseconds(110), 2});
    }

    static sim::ModelConfig config() {
        sim::ModelConfig c;
        // Behind a Modbus TCP gateway the controller's own line speaks RTU.
        c.line.mode = GetParam() == Mode::Tcp ? Mode::Rtu : GetParam();
        c.line.sevenDataBits = GetParam() == Mode::Ascii;
        return c;
    }

    sim::RegisterModel model_{config()};
    sim::ModbusServer server_{model_};
    sim::InMemoryPort port_{server_};
    std::optional<modbus::SyncClient> client_;
};

TEST_P(SyncClientTest, ReadsAndWritesThroughTheController) {
    ASSERT_FALSE(client_->write(0x1008, 0xFF83)) << "set value of channel 1 := -12.5";
    const modbus::ReadResult read = client_->read(0x4708, 3);
    ASSERT_TRUE(read.ok()) << read.error->message();
    EXPECT_EQ(read.values,
              (std::vector<std::uint16_t>{0xFF83, model_.stored(0x4709), model_.stored(0x470A)}));

    // Reads longer than the sixteen words the scan keeps come back whole.
    const modbus::ReadResult program = client_->read(0x2000, 64);
    ASSERT_TRUE(program.ok()) << program.error->message();
    EXPECT_EQ(program.values.size(), 64u);
    EXPECT_EQ(port_.frameGap() > std::chrono::microseconds(0), GetParam() == Mode::Rtu)
        << "an RTU request keeps the silence before it, as the scan's do";
}

TEST_P(SyncClientTest, LostAndDamagedAnswersAreAskedForAgain) {
    struct Case {
        const char* name;
        std::function<void(sim::InMemoryPort&)> fault;
    };
    const Case cases[] = {
        {"dropped twice", [](sim::InMemoryPort& p) { p.dropNextReplies(2); }},
        {"corrupted", [](sim::InMemoryPort& p) { p.corruptNextReply(4); }},
        {"split", [](sim::InMemoryPort& p) { p.splitNextReply(3, 1); }},
        {"noise before the answer", [](sim::InMemoryPort& p) { p.injectInput("\x07:xx\r\n", 0); }},
    };
    for (const Case& c : cases) {
        c.fault(port_);
        EXPECT_FALSE(client_->write(0x1010, 13000)) << c.name;
        const modbus::ReadResult read = client_->read(0x4710, 1);
        ASSERT_TRUE(read.ok()) << c.name << ": " << read.error->message();
        EXPECT_EQ(read.values.front(), 13000) << c.name;
    }
}

TEST_P(SyncClientTest, FailuresComeBackTyped) {
    port_.dropNextReplies(3);
    const modbus::ReadResult silent = client_->read(0x4700, 8);
    ASSERT_FALSE(silent.ok());
    EXPECT_EQ(silent.error->failure, ClientFailure::NoAnswer) << "three attempts, all lost";

    const auto refused = client_->write(0x4700, 1);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->failure, ClientFailure::Exception);
    EXPECT_EQ(refused->exceptionCode, 2);
    EXPECT_NE(refused->message().find("illegal data address"), std::string::npos) << refused->message();

    port_.unplug();
    const modbus::ReadResult lost = client_->read(0x4700, 8);
    ASSERT_FALSE(lost.ok());
    EXPECT_EQ(lost.error->failure, ClientFailure::PortLost);
    EXPECT_TRUE(client_->portLost());
}

// An adapter that hears its own transmission: its echo is taken out, and a write counts as done
// only when the controller's own answer follows the echo.
TEST_P(SyncClientTest, AnEchoingAdapterNeitherDamagesAnswersNorConfirmsWrites) {
    if (GetParam() == Mode::Tcp)
        GTEST_SKIP() << "a Modbus TCP gateway has no adapter that hears the request";
    port_.echoRequests(true);
    ASSERT_FALSE(client_->write(0x1010, 12000));
    const modbus::ReadResult read = client_->read(0x4710, 1);
    ASSERT_TRUE(read.ok()) << read.error->message();
    EXPECT_EQ(read.values.front(), 12000);
    EXPECT_EQ(client_->lineKnowledge().echo, modbus::AdapterEcho::Echoes);

    port_.cutOffController(true);
    const auto unanswered = client_->write(0x1010, 13000);
    ASSERT_TRUE(unanswered) << "the echo alone does not confirm a write";
    EXPECT_EQ(unanswered->failure, ClientFailure::NoAnswer);
    EXPECT_EQ(model_.stored(0x4710), 12000);
}

// An echoing adapter in front of a silent controller, and the first thing asked is a write: the
// echo must not be taken for its confirmation.
TEST_P(SyncClientTest, AFirstWriteIsNotConfirmedByAnEchoAlone) {
    if (GetParam() == Mode::Tcp)
        GTEST_SKIP() << "a Modbus TCP gateway has no adapter that hears the request";
    port_.echoRequests(true);
    port_.cutOffController(true);
    const auto unanswered = client_->write(0x1010, 13000);
    ASSERT_TRUE(unanswered);
    EXPECT_EQ(unanswered->failure, ClientFailure::NoAnswer);
}

// A controller that answers after the time-out, so that it answers a request and its retry: the late
// answer is thrown away while the line is held, the retry's answer is taken, and the time-out learns
// the controller's pace so the next request needs no retry.
TEST_P(SyncClientTest, ALateAnswerIsNeverTakenForTheRetrysAndTeachesTheTimeOut) {
    port_.delayNextReply(4);
    const modbus::ReadResult first = client_->read(0x4708, 8);
    ASSERT_TRUE(first.ok()) << first.error->message();
    for (std::size_t i = 0; i < first.values.size(); ++i)
        EXPECT_EQ(first.values[i], model_.stored(static_cast<std::uint16_t>(0x4708 + i))) << i;
    EXPECT_GT(client_->lineKnowledge().learnedTimeout, std::chrono::milliseconds(200));

    port_.delayReplies(4);
    const std::size_t sent = port_.sent().size();
    const modbus::ReadResult second = client_->read(0x4700, 8);
    ASSERT_TRUE(second.ok()) << second.error->message();
    EXPECT_EQ(port_.sent().size(), sent + 1) << "answered in time at the learned pace";
    for (std::size_t i = 0; i < second.values.size(); ++i)
        EXPECT_EQ(second.values[i], model_.stored(static_cast<std::uint16_t>(0x4700 + i))) << i;
}

INSTANTIATE_TEST_SUITE_P(Modes, SyncClientTest, ::testing::Values(Mode::Ascii, Mode::Rtu, Mode::Tcp),
                         [](const auto& instance) {
                             return instance.param == Mode::Ascii ? "Ascii"
                                    : instance.param == Mode::Rtu ? "Rtu"
                                                                  : "Tcp";
                         });

} // namespace
} // namespace qlx8
