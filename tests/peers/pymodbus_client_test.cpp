#include "tests/peers/child_process.h"
#include "tests/support/sim_process.h"

#include <gtest/gtest.h>

#include <regex>

using namespace qlx8;
using namespace std::chrono_literals;

namespace {

constexpr int kPort = 7;

struct ModeCase {
    const char* name;
    const char* mode;
};

class PymodbusClientAgainstSimulator : public ::testing::TestWithParam<ModeCase> {};

// pymodbus as the master: reads, a write echoed and read back, and the
// exception for an unserved address all decode in its framing, so the
// simulator speaks standard Modbus and is a fair stand-in for the controller.
TEST_P(PymodbusClientAgainstSimulator, ReadsWritesAndGetsTheException) {
    ASSERT_TRUE(test_support::findExecutable(QLX8_PYTHON)) << "install the Debian package python3";
    test_support::SimProcess sim(QLX8_SIM, {"--com", std::to_string(kPort), "--mode", GetParam().mode});
    test_support::ChildProcess client({QLX8_PYTHON, QLX8_PYMODBUS_CLIENT, "--mode", GetParam().mode, "--port",
                                       (sim.portsDir() / ("COM" + std::to_string(kPort))).string()});
    const test_support::ChildProcess::Exit end = client.finish(30s);
    EXPECT_TRUE(end.exited && end.status == 0) << client.transcript();
    EXPECT_EQ(sim.control("get 0x4730"), "ok 123") << "the simulator holds what pymodbus wrote";
}

INSTANTIATE_TEST_SUITE_P(Framings, PymodbusClientAgainstSimulator,
                         ::testing::Values(ModeCase{"Ascii", "ascii"}, ModeCase{"Rtu", "rtu"}),
                         [](const auto& instance) { return std::string(instance.param.name); });

struct NetworkCase {
    const char* name;
    const char* mode;     // the client's framing
    const char* listener; // the simulator's option and the name its start line gives the port
};

class PymodbusClientOverTcp : public ::testing::TestWithParam<NetworkCase> {};

// pymodbus's TCP client against the simulator's listeners on the loopback: Modbus TCP as a gateway
// speaks it, and RTU frames over TCP as a serial device server carries them.
TEST_P(PymodbusClientOverTcp, ReadsWritesAndGetsTheException) {
    ASSERT_TRUE(test_support::findExecutable(QLX8_PYTHON)) << "install the Debian package python3";
    const std::string listener = GetParam().listener;
    test_support::SimProcess sim(QLX8_SIM, {"--mode", "rtu", "--" + listener, "0"});
    std::smatch port;
    const std::string startLine = sim.startLine();
    ASSERT_TRUE(std::regex_search(startLine, port, std::regex(" " + listener + " (127\\.0\\.0\\.1:\\d+)")))
        << startLine;
    test_support::ChildProcess client(
        {QLX8_PYTHON, QLX8_PYMODBUS_CLIENT, "--mode", GetParam().mode, "--tcp", port[1].str()});
    const test_support::ChildProcess::Exit end = client.finish(30s);
    EXPECT_TRUE(end.exited && end.status == 0) << client.transcript();
    EXPECT_EQ(sim.control("get 0x4730"), "ok 123") << "the simulator holds what pymodbus wrote";
}

INSTANTIATE_TEST_SUITE_P(Listeners, PymodbusClientOverTcp,
                         ::testing::Values(NetworkCase{"ModbusTcp", "tcp", "modbus-tcp"},
                                           NetworkCase{"RtuOverTcp", "rtu", "tcp"}),
                         [](const auto& instance) { return std::string(instance.param.name); });

} // namespace
