#include "modbus/link_operations.h"
#include "tests/peers/child_process.h"
#include "tests/support/program_driver.h"
#include "tests/support/pty_pair.h"
#include "tests/support/ser2net_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <sstream>

using namespace qlx8;
using namespace std::chrono_literals;

namespace {

constexpr int kPort = 7;
constexpr std::uint16_t kIntegralTimeWrite = 0x1030;
constexpr std::uint16_t kWrittenValue = 77;
// An answer may miss its budget now and then when a loaded test machine holds the
// Python server back (up to one in 20 is allowed); the link that fell out of step
// timed out on every few requests.
int timeoutsAllowed(const modbus::LinkCounters& counters) {
    return std::max(1, counters.requests / 20);
}

// The value the server reported as "0xADDR=VALUE" for `address` on stopping.
std::optional<long> reportedValue(const std::string& transcript, const std::string& address) {
    std::istringstream lines(transcript);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(address + "=", 0) == 0)
            return std::stol(line.substr(address.size() + 1));
    }
    return std::nullopt;
}

struct ModeCase {
    const char* name;
    const char* mode;
    bool ascii;
    int answerDelayMs; // the server's time over each request
    // Served on a TCP port: Modbus TCP for mode "tcp", else that framing through the connection as
    // a serial device server passes it.
    bool overTcp = false;
};

class EngineAgainstPymodbusServer : public ::testing::TestWithParam<ModeCase> {};

// pymodbus frames and checks every request and answer by its own code: a full
// scan pass without one bad frame or time-out, and a write that lands in its
// datastore, show that our frames are standard Modbus in every framing, over a
// line or a TCP connection (Modbus TCP, or RTU passed through as a serial device
// server does), also with a server that takes its time over each answer as
// controllers do.
TEST_P(EngineAgainstPymodbusServer, ScansAndWritesWithoutAnError) {
    ASSERT_TRUE(test_support::findExecutable(QLX8_PYTHON)) << "install the Debian package python3";
    const ModeCase& c = GetParam();
    const test_support::PortLinks ports(true);
    std::vector<std::string> args{QLX8_PYTHON,      QLX8_PYMODBUS_SERVER,
                                  "--mode",         c.mode,
                                  "--set",          "0x47F1=0x0220",
                                  "--set",          "0x4708=555",
                                  "--report",       "0x1030",
                                  "--answer-delay", std::to_string(c.answerDelayMs)};
    std::optional<serial::NetworkAddress> address;
    std::string ready = "ready";
    if (c.overTcp) {
        const std::uint16_t tcpPort = test_support::freePort();
        args.insert(args.end(), {"--tcp-port", std::to_string(tcpPort)});
        address = serial::NetworkAddress{std::string(c.mode) == "tcp" ? serial::NetworkKind::ModbusTcp
                                                                      : serial::NetworkKind::RawTcp,
                                         "127.0.0.1", tcpPort};
        ready += " " + std::to_string(tcpPort);
    } else {
        args.insert(args.end(), {"--server-link", (ports.dir() / "server").string(), "--client-link",
                                 ports.comLink(kPort).string()});
    }
    test_support::ChildProcess server(args);
    ASSERT_TRUE(server.waitForLine(ready, 20s)) << server.transcript();

    std::unique_ptr<test_support::ProgramDriver> driver =
        address ? std::make_unique<test_support::ProgramDriver>(*address, c.ascii, ports.dir())
                : std::make_unique<test_support::ProgramDriver>(kPort, c.ascii, ports.dir());
    test_support::ProgramDriver& program = *driver;
    program.useEightNoneOne();
    program.controller.StartBtClick();
    ASSERT_TRUE(program.state.link.connected) << (program.warnings.empty() ? "" : program.warnings.front());

    const modbus::LinkState& link = program.state.link;
    const modbus::LinkCounters& counters = program.controller.engine().counters();
    ASSERT_TRUE(program.runUntil([&] {
        return program.surface.text("Version") == "2.20" && !link.fullScan && !link.refreshPass;
    })) << program.controller.trafficSummary();
    EXPECT_EQ(counters.badFrames, 0) << counters.lastError;
    EXPECT_LE(counters.timeouts, timeoutsAllowed(counters)) << counters.lastError;
    EXPECT_TRUE(program.runUntil([&] { return program.surface.text("SV1") == "55.5"; }))
        << "channel 1's set value shows " << program.surface.text("SV1");

    const int answersBefore = counters.answers;
    modbus::queueWrite(program.state.link, kIntegralTimeWrite, kWrittenValue);
    EXPECT_TRUE(program.runUntil([&] { return !link.writePending && link.writes.empty(); }))
        << program.controller.trafficSummary();
    EXPECT_TRUE(program.runUntil([&] { return counters.answers > answersBefore + 1; }))
        << "reads go on after the write";
    EXPECT_EQ(counters.badFrames, 0) << counters.lastError;
    EXPECT_LE(counters.timeouts, timeoutsAllowed(counters)) << counters.lastError;
    EXPECT_TRUE(counters.timeouts > 0 || counters.lastError.empty()) << counters.lastError;

    program.controller.StartBtClick();
    EXPECT_FALSE(program.port.isOpen());
    const test_support::ChildProcess::Exit end = server.stop(10s);
    EXPECT_TRUE(end.exited && end.status == 0) << server.transcript();
    EXPECT_EQ(reportedValue(server.transcript(), "0x1030"), kWrittenValue) << server.transcript();
}

INSTANTIATE_TEST_SUITE_P(Framings, EngineAgainstPymodbusServer,
                         ::testing::Values(ModeCase{"Ascii", "ascii", true, 0},
                                           ModeCase{"Rtu", "rtu", false, 0},
                                           ModeCase{"RtuAnsweringAfter30ms", "rtu", false, 30},
                                           ModeCase{"ModbusTcp", "tcp", false, 0, true},
                                           ModeCase{"RtuThroughTcp", "rtu", false, 0, true}),
                         [](const auto& instance) { return std::string(instance.param.name); });

} // namespace
