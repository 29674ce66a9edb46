// The program's logic and its serial component reaching qlx8-sim through the network: the
// simulator's own raw TCP and Modbus TCP listeners, and ser2net (Debian) in front of its
// pseudo-terminal as a serial device server, raw and with the telnet COM port option.
#include "serial/network_address.h"
#include "tests/e2e/shown_fields.h"
#include "tests/support/loopback_server.h"
#include "tests/support/program_driver.h"
#include "tests/support/ser2net_process.h"
#include "tests/support/sim_process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

using namespace qlx8;
using namespace std::chrono_literals;

namespace {

constexpr int kSimPort = 8;

enum class Route { SimulatorRaw, SimulatorModbusTcp, Ser2netRaw, Ser2netRfc2217 };

// The TCP port the simulator's start line names for a listener ("tcp" or "modbus-tcp").
std::uint16_t listenerPort(const test_support::SimProcess& sim, const std::string& listener) {
    std::smatch found;
    const std::string& line = sim.startLine();
    if (!std::regex_search(line, found, std::regex(", " + listener + " 127\\.0\\.0\\.1:(\\d+)")))
        throw std::runtime_error("no " + listener + " listener in: " + line);
    return static_cast<std::uint16_t>(std::stoi(found[1]));
}

// The simulator, and ser2net in front of it where the route has it, with the address the
// program connects to.
struct Endpoint {
    std::unique_ptr<test_support::SimProcess> sim;
    std::optional<test_support::Ser2netProcess> ser2net;
    serial::NetworkAddress address;

    Endpoint(Route route, bool ascii, std::vector<std::string> simOptions = {}) {
        std::vector<std::string> args{"--com", std::to_string(kSimPort), "--mode", ascii ? "ascii" : "rtu"};
        if (route == Route::SimulatorRaw)
            args.insert(args.end(), {"--tcp", "0"});
        if (route == Route::SimulatorModbusTcp)
            args.insert(args.end(), {"--modbus-tcp", "0"});
        args.insert(args.end(), simOptions.begin(), simOptions.end());
        sim = std::make_unique<test_support::SimProcess>(QLX8_SIM, args);
        switch (route) {
        case Route::SimulatorRaw:
            address = {serial::NetworkKind::RawTcp, "127.0.0.1", listenerPort(*sim, "tcp")};
            break;
        case Route::SimulatorModbusTcp:
            address = {serial::NetworkKind::ModbusTcp, "127.0.0.1", listenerPort(*sim, "modbus-tcp")};
            break;
        case Route::Ser2netRaw:
        case Route::Ser2netRfc2217: {
            const std::string device =
                std::filesystem::canonical(sim->portsDir() / ("COM" + std::to_string(kSimPort))).string();
            const bool raw = route == Route::Ser2netRaw;
            using Accepter = test_support::Ser2netProcess::Accepter;
            ser2net.emplace(sim->portsDir(), std::vector<test_support::Ser2netProcess::Connection>{
                                                 {raw ? Accepter::Raw : Accepter::Rfc2217, device,
                                                  ascii ? "9600e71" : "9600e81"}});
            if (!ser2net->allListening())
                throw std::runtime_error("ser2net does not listen: " + ser2net->transcript());
            address = {raw ? serial::NetworkKind::RawTcp : serial::NetworkKind::Rfc2217, "127.0.0.1",
                       ser2net->port(0)};
            break;
        }
        }
    }
};

struct RouteCase {
    const char* name;
    Route route;
    bool ascii;
};

const RouteCase kRoutes[] = {
    {"SimulatorRawAscii", Route::SimulatorRaw, true},         {"SimulatorRawRtu", Route::SimulatorRaw, false},
    {"SimulatorModbusTcp", Route::SimulatorModbusTcp, false}, {"Ser2netRawRtu", Route::Ser2netRaw, false},
    {"Ser2netRfc2217Ascii", Route::Ser2netRfc2217, true},
};

class NetworkRoute : public ::testing::TestWithParam<RouteCase> {};

// Connect and a whole pass over the network: every field shows its own register, no frame is
// bad, and the status bar names the endpoint.
TEST_P(NetworkRoute, ThePassShowsEachRegisterInItsOwnField) {
    const RouteCase& c = GetParam();
    Endpoint endpoint(c.route, c.ascii);
    const std::vector<test_support::ShownField> fields = test_support::parameterFields();
    test_support::setDistinctValues(*endpoint.sim, fields, 200);
    test_support::ProgramDriver program(endpoint.address, c.ascii, endpoint.sim->portsDir());
    program.controller.StartBtClick();
    ASSERT_TRUE(program.state.link.connected) << (program.warnings.empty() ? "" : program.warnings.back());
    const modbus::LinkState& link = program.state.link;
    ASSERT_TRUE(program.runUntil([&] {
        return program.surface.text("Version") == "2.20" && !link.fullScan && !link.refreshPass;
    })) << program.controller.trafficSummary()
        << " " << program.controller.connectionSummary();
    const modbus::LinkCounters& counters = program.controller.engine().counters();
    const int answers = counters.answers;
    ASSERT_TRUE(program.runUntil([&] { return counters.answers >= answers + 14; }));
    test_support::expectFieldsShowTheirRegisters(program, *endpoint.sim, fields);
    EXPECT_EQ(counters.badFrames, 0) << counters.lastError;
    EXPECT_EQ(program.controller.connectionSummary().rfind(
                  "Connected: " + serial::networkAddressText(endpoint.address), 0),
              0u)
        << program.controller.connectionSummary();
}

INSTANTIATE_TEST_SUITE_P(Routes, NetworkRoute, ::testing::ValuesIn(kRoutes),
                         [](const auto& instance) { return std::string(instance.param.name); });

struct LateCase {
    const char* name;
    Route route;
};

class LateAnswers : public ::testing::TestWithParam<LateCase> {};

// Answers held past the time-out come while later requests wait: none of them is ever shown in
// another register's field, looked at after every notification, and once the faults end every
// field shows its own register.
TEST_P(LateAnswers, AreNeverShownInAnotherRegistersField) {
    Endpoint endpoint(GetParam().route, false);
    const std::vector<test_support::ShownField> fields = test_support::parameterFields();
    test_support::setDistinctValues(*endpoint.sim, fields, 300);
    const std::vector<int> words = test_support::registerWords(*endpoint.sim, fields);
    test_support::ProgramDriver program(endpoint.address, false, endpoint.sim->portsDir());
    program.controller.StartBtClick();
    ASSERT_TRUE(program.state.link.connected);
    const modbus::LinkCounters& counters = program.controller.engine().counters();
    const modbus::LinkState& link = program.state.link;
    std::string misplaced;
    const auto scanUntil = [&](const std::function<bool()>& done, std::chrono::milliseconds limit) {
        return program.runUntil(
            [&] {
                misplaced = test_support::misplacedValue(program, fields, words);
                return !misplaced.empty() || done();
            },
            limit);
    };
    ASSERT_TRUE(scanUntil([&] { return counters.answers > 0; }, 20s));
    ASSERT_EQ(endpoint.sim->control("fault delay 900 8").substr(0, 2), "ok");
    const int answers = counters.answers;
    ASSERT_TRUE(scanUntil([&] { return counters.answers > answers + 100 && !link.refreshPass; }, 60s));
    EXPECT_EQ(misplaced, "");
    EXPECT_GE(counters.timeouts, 1);
    test_support::expectFieldsShowTheirRegisters(program, *endpoint.sim, fields);
}

INSTANTIATE_TEST_SUITE_P(Routes, LateAnswers,
                         ::testing::Values(LateCase{"ModbusTcp", Route::SimulatorModbusTcp},
                                           LateCase{"RawRtu", Route::SimulatorRaw}),
                         [](const auto& instance) { return std::string(instance.param.name); });

// A device server that goes away mid-scan is a lost port, as an unplugged adapter is: the
// status says so naming the endpoint, and Connect works again once it is back.
TEST(NetworkPortLost, TheProgramSaysSoAndConnectsAgainOnceTheServerIsBack) {
    Endpoint endpoint(Route::Ser2netRaw, false);
    test_support::ProgramDriver program(endpoint.address, false, endpoint.sim->portsDir());
    program.controller.StartBtClick();
    ASSERT_TRUE(program.runUntil([&] { return program.surface.text("Version") == "2.20"; }));

    endpoint.ser2net->stop();
    ASSERT_TRUE(program.runUntil([&] { return !program.state.link.connected; }, 20s));
    const std::string endpointText = serial::networkAddressText(endpoint.address);
    EXPECT_EQ(program.controller.connectionSummary().rfind("Port lost: " + endpointText, 0), 0u)
        << program.controller.connectionSummary();
    EXPECT_EQ(program.surface.text("StartBt"), "Connect");

    // Nothing listens now: Connect says it cannot connect, and the window stays usable.
    program.controller.StartBtClick();
    ASSERT_TRUE(program.runUntil([&] { return !program.state.link.connected; }, 10s));
    EXPECT_EQ(program.controller.connectionSummary().rfind("Cannot connect to " + endpointText, 0), 0u)
        << program.controller.connectionSummary();

    const std::string device =
        std::filesystem::canonical(endpoint.sim->portsDir() / ("COM" + std::to_string(kSimPort))).string();
    const test_support::Ser2netProcess back(
        endpoint.sim->portsDir(), {{test_support::Ser2netProcess::Accepter::Raw, device, "9600e81"}});
    ASSERT_TRUE(back.allListening()) << back.transcript();
    program.state.savedPorts.networkPorts = {{serial::NetworkKind::RawTcp, "127.0.0.1", back.port(0)}};
    program.surface.setText("Version", "");
    program.controller.StartBtClick();
    ASSERT_TRUE(program.state.link.connected);
    EXPECT_TRUE(program.runUntil([&] { return program.surface.text("Version") == "2.20"; }));
}

// A server that takes the connection and never answers: requests time out, the window stays
// connected and says no answer comes, and nothing is shown.
TEST(SilentNetworkPort, TimesOutWithoutShowingAnything) {
    const test_support::LoopbackSocket server(4);
    test_support::PortLinks links(true);
    test_support::ProgramDriver program({serial::NetworkKind::ModbusTcp, "127.0.0.1", server.port()}, false,
                                        links.dir());
    program.controller.StartBtClick();
    const modbus::LinkCounters& counters = program.controller.engine().counters();
    ASSERT_TRUE(program.runUntil([&] { return counters.timeouts >= 2; }, 20s)) << counters.lastError;
    EXPECT_TRUE(program.state.link.connected);
    EXPECT_EQ(counters.answers, 0);
    EXPECT_EQ(program.surface.text("Version"), "");
    EXPECT_EQ(program.surface.text("SV1"), "");
}

} // namespace
