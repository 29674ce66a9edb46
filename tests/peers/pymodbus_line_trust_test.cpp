#include "modbus/transaction_observer.h"
#include "tests/peers/child_process.h"
#include "tests/support/program_driver.h"
#include "tests/support/pty_pair.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace qlx8;
using namespace std::chrono_literals;

namespace {

constexpr int kPort = 8;

// Checks every read the engine took as answered against a server whose every register holds its
// own address: a word that is not its register's address came from another register.
class AddressCheck : public modbus::TransactionObserver {
public:
    void requestSent(const modbus::Outgoing& outgoing, const modbus::Frame&, modbus::Mode) override {
        request_ = outgoing.request;
    }
    void transactionEnded(const modbus::TransactionEnd& end) override {
        if (end.outcome != modbus::TransactionOutcome::Answer ||
            request_.function != modbus::FunctionCode::ReadHoldingRegisters)
            return;
        ++readsAnswered;
        for (std::size_t i = 3; i + 1 < end.message.size(); i += 2) {
            const auto word = static_cast<std::uint16_t>(end.message[i] << 8 | end.message[i + 1]);
            if (word != request_.registerAddress + (i - 3) / 2)
                ++foreignWords;
        }
    }
    int readsAnswered = 0;
    int foreignWords = 0;

private:
    modbus::Request request_;
};

struct LineCase {
    const char* name;
    const char* mode;
    int answerDelayMs;
    std::vector<std::string> faults; // further options of the server
};

class EngineOnADifficultLine : public ::testing::TestWithParam<LineCase> {};

// A controller that answers late (up to 600 ms, beyond the RTU time-out), an adapter that echoes,
// noise bursts: every value the scan takes is its own register's, and the scan goes on at the
// controller's pace.
TEST_P(EngineOnADifficultLine, TakesNoValueOfAnotherRegisterAndKeepsScanning) {
    const LineCase& c = GetParam();
    ASSERT_TRUE(test_support::findExecutable(QLX8_PYTHON)) << "install the Debian package python3";
    const test_support::PortLinks ports(true);
    std::vector<std::string> arguments{QLX8_PYTHON,
                                       QLX8_PYMODBUS_SERVER,
                                       "--mode",
                                       c.mode,
                                       "--server-link",
                                       (ports.dir() / "server").string(),
                                       "--client-link",
                                       ports.comLink(kPort).string(),
                                       "--fill-with-address",
                                       "--answer-delay",
                                       std::to_string(c.answerDelayMs)};
    arguments.insert(arguments.end(), c.faults.begin(), c.faults.end());
    test_support::ChildProcess server(arguments);
    ASSERT_TRUE(server.waitForLine("ready", 20s)) << server.transcript();

    const bool ascii = std::string(c.mode) == "ascii";
    test_support::ProgramDriver program(kPort, ascii, ports.dir());
    program.useEightNoneOne();
    AddressCheck check;
    program.controller.engine().addObserver(&check);
    program.controller.StartBtClick();
    ASSERT_TRUE(program.state.link.connected) << (program.warnings.empty() ? "" : program.warnings.front());

    const modbus::LinkCounters& counters = program.controller.engine().counters();
    constexpr int kReads = 12;
    EXPECT_TRUE(program.runUntil([&] { return check.readsAnswered >= kReads; }, 40s))
        << program.controller.trafficSummary();
    // Once the time-out has learned the controller's pace the scan runs on without time-outs. A
    // peer that answers just inside the short time-out may first show its slowest answer later,
    // when a loaded machine holds it back: one more time-out teaches the time-out that.
    const int timeoutsLearning = counters.timeouts;
    const int readsBefore = check.readsAnswered;
    EXPECT_TRUE(program.runUntil([&] { return check.readsAnswered >= readsBefore + 6; }, 30s));
    EXPECT_LE(counters.timeouts, timeoutsLearning + 1) << program.controller.trafficSummary();
    EXPECT_EQ(check.foreignWords, 0) << program.controller.trafficSummary();
    program.controller.engine().removeObserver(&check);
    program.controller.StartBtClick();
}

INSTANTIATE_TEST_SUITE_P(
    Lines, EngineOnADifficultLine,
    ::testing::Values(LineCase{"Rtu0ms", "rtu", 0, {}}, LineCase{"Rtu30ms", "rtu", 30, {}},
                      LineCase{"Rtu80ms", "rtu", 80, {}}, LineCase{"Rtu150ms", "rtu", 150, {}},
                      LineCase{"Rtu300ms", "rtu", 300, {}}, LineCase{"Rtu600ms", "rtu", 600, {}},
                      LineCase{"Ascii0ms", "ascii", 0, {}}, LineCase{"Ascii150ms", "ascii", 150, {}},
                      LineCase{"Ascii600ms", "ascii", 600, {}}, LineCase{"RtuEcho", "rtu", 0, {"--echo"}},
                      LineCase{"AsciiEcho", "ascii", 30, {"--echo"}},
                      LineCase{"RtuNoiseBursts", "rtu", 0, {"--noise-burst", "2000", "--noise-every", "5"}}),
    [](const auto& instance) { return std::string(instance.param.name); });

} // namespace
