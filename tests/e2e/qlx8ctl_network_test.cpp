#include "tests/e2e/qlx8ctl_fixture.h"
#include "tests/support/loopback_server.h"
#include "tests/support/ser2net_process.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <thread>

namespace qlx8 {
namespace {

using test_support::ChildProcess;
using test_support::Ser2netProcess;

// How qlx8ctl reaches the simulator: its own listeners, or ser2net in front of its pty.
enum class Route { SimTcp, SimModbusTcp, Ser2netRaw, Ser2netRfc2217 };

// qlx8ctl against a qlx8-sim over the network.
class Qlx8ctlNetwork : public Qlx8ctl {
protected:
    // Starts the simulator with `simArgs` (and its listeners), and ser2net in front of its pty
    // when the route goes through it; `--port` then names the route's end, `options` follow.
    void reach(Route route, std::vector<std::string> simArgs, const std::vector<std::string>& options,
               const std::string& ser2netLine = "9600n81") {
        if (route == Route::SimTcp)
            simArgs.insert(simArgs.end(), {"--tcp", "0"});
        if (route == Route::SimModbusTcp)
            simArgs.insert(simArgs.end(), {"--modbus-tcp", "0"});
        startSim(simArgs);
        std::string port;
        if (route == Route::SimTcp)
            port = "tcp://" + listenerOf("tcp");
        else if (route == Route::SimModbusTcp)
            port = "modbus-tcp://" + listenerOf("modbus-tcp");
        else {
            const bool rfc2217 = route == Route::Ser2netRfc2217;
            ser2net_.emplace(dir_,
                             std::vector<Ser2netProcess::Connection>{
                                 {rfc2217 ? Ser2netProcess::Accepter::Rfc2217 : Ser2netProcess::Accepter::Raw,
                                  simDevice(), ser2netLine}});
            ASSERT_TRUE(ser2net_->allListening()) << ser2net_->transcript();
            port =
                (rfc2217 ? "rfc2217://127.0.0.1:" : "tcp://127.0.0.1:") + std::to_string(ser2net_->port(0));
        }
        connection_ = {"--port", port};
        connection_.insert(connection_.end(), options.begin(), options.end());
    }

    // qlx8ctl started with the arguments and the connection options, left running.
    std::unique_ptr<ChildProcess> start(std::vector<std::string> args) const {
        args.insert(args.begin(), QLX8CTL);
        args.insert(args.end(), connection_.begin(), connection_.end());
        return std::make_unique<ChildProcess>(args);
    }

    // `qlx8ctl monitor` started, once it wrote a row to its CSV file (it is then sampling).
    std::unique_ptr<ChildProcess> startMonitor() const {
        const std::string csv = file("monitor.csv");
        std::filesystem::remove(csv);
        auto monitor = start({"monitor", "--interval", "0.2", "--csv", csv});
        for (const auto limit = std::chrono::steady_clock::now() + kCommandLimit;
             lines(readFile(csv)).size() < 2 && std::chrono::steady_clock::now() < limit;)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return monitor;
    }

    // "127.0.0.1:PORT" of the simulator's listener of `kind`, as its start line names it.
    std::string listenerOf(const std::string& kind) const {
        const std::string& line = sim_->startLine();
        const std::size_t at = line.find(", " + kind + " ");
        if (at == std::string::npos)
            return {};
        const std::size_t start = at + kind.size() + 3;
        return line.substr(start, line.find(',', start) - start);
    }

    // The pty the simulator serves, as its start line names it.
    std::string simDevice() const {
        const std::string& line = sim_->startLine();
        const std::size_t start = line.find("serving ") + 8;
        return line.substr(start, line.find(' ', start) - start);
    }

    std::optional<Ser2netProcess> ser2net_;
};

struct RouteCase {
    const char* name;
    Route route;
    std::vector<std::string> simArgs;
    std::vector<std::string> options;
};

const RouteCase kRoutes[] = {
    {"raw TCP, ASCII", Route::SimTcp, {}, {}},
    {"raw TCP, RTU", Route::SimTcp, {"--mode", "rtu", "--address", "7"}, {"--mode", "rtu", "--address", "7"}},
    {"Modbus TCP", Route::SimModbusTcp, {"--address", "7"}, {"--address", "7"}},
    {"ser2net raw, RTU",
     Route::Ser2netRaw,
     {"--mode", "rtu", "--address", "7"},
     {"--mode", "rtu", "--address", "7"}},
    {"ser2net RFC 2217, ASCII", Route::Ser2netRfc2217, {}, {"--baud", "19200", "--parity", "odd"}},
};

// The value of parameter `name` of `channel` in a backup.
std::string backedUp(const nlohmann::json& backup, const std::string& name, int channel) {
    for (const nlohmann::json& entry : backup["parameters"])
        if (entry["name"] == name && entry.value("channel", 0) == channel)
            return entry["value"];
    return "(missing)";
}

TEST_F(Qlx8ctlNetwork, GetSetAndBackupAgreeWithTheControllerOnEveryRoute) {
    for (const RouteCase& c : kRoutes) {
        SCOPED_TRACE(c.name);
        reach(c.route, c.simArgs, c.options);
        ASSERT_EQ(control("set 0x4709 777"), "ok"); // sv.2 = 77.7
        ASSERT_EQ(control("set 0x47A2 3"), "ok");   // input-type.3 = E Type

        const Outcome read = run({"get", "--json", "sv.2", "input-type.3"});
        ASSERT_EQ(read.status(), 0) << read.output;
        const nlohmann::json values = nlohmann::json::parse(read.output);
        EXPECT_EQ(values[0]["value"], "77.7");
        EXPECT_EQ(values[1]["value"], "E Type");

        const Outcome written = run({"set", "sv.1", "-12.5", "p-coeff.2", "1.5"});
        ASSERT_EQ(written.status(), 0) << written.output;
        EXPECT_EQ(simRegister(0x4708), 0xFF83);
        EXPECT_EQ(simRegister(0x4751), 150);

        const Outcome backup = run({"backup", file("backup.json")});
        ASSERT_EQ(backup.status(), 0) << backup.output;
        const nlohmann::json saved = nlohmann::json::parse(readFile(file("backup.json")));
        EXPECT_EQ(backedUp(saved, "sv", 1), "-12.5");
        EXPECT_EQ(backedUp(saved, "sv", 2), "77.7");
        EXPECT_EQ(backedUp(saved, "p-coeff", 2), "1.50");
        EXPECT_EQ(backedUp(saved, "input-type", 3), "E Type");
        ser2net_.reset();
        sim_.reset();
    }
}

// ser2net sets the line qlx8ctl asks for on the simulator's pty while the connection lasts. A pty
// keeps 8 data bits and no parity whatever is asked, but it keeps the speed and the stop bits.
// Once the monitor has a row, its requests passed through the line as set.
TEST_F(Qlx8ctlNetwork, Rfc2217SetsTheLineQlx8ctlAsksFor) {
    struct Case {
        const char* mode;
        std::vector<std::string> options;
        const char* line;
    };
    const Case cases[] = {
        {"ascii", {"--baud", "19200", "--parity", "odd"}, "ok 19200 8N1"},
        {"rtu", {"--mode", "rtu", "--baud", "38400", "--parity", "none", "--stop-bits", "2"}, "ok 38400 8N2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        reach(Route::Ser2netRfc2217, {"--mode", c.mode}, c.options);
        const auto monitor = startMonitor();
        EXPECT_EQ(control("line"), c.line);
        EXPECT_EQ(monitor->stop(kCommandLimit).status, 0) << monitor->transcript();
        ser2net_.reset();
        sim_.reset();
    }
}

TEST_F(Qlx8ctlNetwork, ProbeFindsWhatTheNetworkKindLeavesOpen) {
    // The controller's own settings word: station 3, 8 data bits, 19200, no parity, RTU, one stop bit.
    const std::string settingsWord = std::to_string(3 * 256 + 3 * 16 + 2 + 1);
    struct Case {
        const char* name;
        Route route;
        std::vector<std::string> probe;
        std::vector<std::string> says;
    };
    const Case cases[] = {
        {"raw TCP: framing and the stations of a range",
         Route::SimTcp,
         {"probe", "--address", "2-3"},
         {" at RTU, line set by the server:\nSTATION  FIRMWARE  CHANNELS  PRESENT VALUES\n3        2.20     "
          " 8  "}},
        {"Modbus TCP: the stations of a range",
         Route::SimModbusTcp,
         {"probe", "--address", "2-3"},
         {" at Modbus TCP:\nSTATION  FIRMWARE  CHANNELS  PRESENT VALUES\n3        2.20      8  "}},
        {"RFC 2217: line settings too",
         Route::Ser2netRfc2217,
         {"probe", "--address", "3"},
         {"settings: RTU 19200 8N1 address 3", "it answered at RTU 9600 8N1 address 3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reach(c.route, {"--mode", "rtu", "--address", "3", "--baud", "19200"}, {});
        ASSERT_EQ(control("set 0x4820 " + settingsWord), "ok");
        const Outcome probe = run(c.probe);
        ASSERT_EQ(probe.status(), 0) << probe.output;
        for (const std::string& words : c.says)
            EXPECT_NE(probe.output.find(words), std::string::npos) << probe.output;
        ser2net_.reset();
        sim_.reset();
    }
}

// Faults of a network's replies: the values printed are those a prompt controller gives, or the
// command fails saying no answer came; never values of another request.
TEST_F(Qlx8ctlNetwork, RepliesBrokenByTheNetworkNeverGiveWrongValues) {
    struct Case {
        const char* name;
        Route route;
        std::string fault;
        std::vector<int> statuses; // those allowed; 0 means the values equal the prompt ones
    };
    const Case cases[] = {
        {"late past the time-out, Modbus TCP", Route::SimModbusTcp, "delay 300 100000", {0, 4}},
        {"late past the time-out, raw TCP", Route::SimTcp, "delay 300 100000", {0, 4}},
        {"every reply with a wrong transaction id", Route::SimModbusTcp, "wrong-id 100000", {4}},
        {"a wrong transaction id before each reply", Route::SimModbusTcp, "wrong-id-first 100000", {0}},
        {"a byte per segment, Modbus TCP", Route::SimModbusTcp, "bytewise 100000", {0}},
        {"a byte per segment, raw TCP", Route::SimTcp, "bytewise 100000", {0}},
        {"replies joined, Modbus TCP", Route::SimModbusTcp, "join 3", {0}},
        {"replies joined, raw TCP", Route::SimTcp, "join 3", {0}},
    };
    // Parameters only: present values move with the plant.
    const std::vector<std::string> get{
        "get",          "--json",         "sv.1",        "sv.2",       "p-coeff.2",       "ti.3",
        "input-type.4", "alarm1-delay.2", "out1-mode.2", "range-hi.1", "start-pattern.1", "unit"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reach(c.route, {}, {"--timeout", "0.1"});
        const Outcome prompt = run(get);
        ASSERT_EQ(prompt.status(), 0) << prompt.output;
        ASSERT_EQ(control("fault " + c.fault), "ok");
        const Outcome faulty = run(get);
        EXPECT_NE(std::find(c.statuses.begin(), c.statuses.end(), faulty.status()), c.statuses.end())
            << faulty.output;
        if (faulty.status() == 0)
            EXPECT_EQ(faulty.output, prompt.output);
        else
            EXPECT_NE(faulty.output.find("no answer"), std::string::npos) << faulty.output;
        sim_.reset();
    }
}

// Over Modbus TCP a late answer carries the transaction id of the request it answers: once the
// retry went out it is thrown away by that id, and the retry's own answer is taken.
TEST_F(Qlx8ctlNetwork, ALateModbusTcpAnswerIsThrownAwayByItsTransactionId) {
    reach(Route::SimModbusTcp, {}, {"--timeout", "0.1", "--log-link"});
    ASSERT_EQ(control("set 0x4708 123"), "ok"); // sv.1 = 12.3
    ASSERT_EQ(control("set 0x4709 456"), "ok"); // sv.2 = 45.6
    ASSERT_EQ(control("fault delay 300 1"), "ok");
    const Outcome read = run({"get", "sv.1", "sv.2"});
    ASSERT_EQ(read.status(), 0) << read.output;
    EXPECT_NE(read.output.find("thrown away, wrong transaction id: 00 01 "), std::string::npos)
        << read.output;
    EXPECT_NE(read.output.find("\nsv.1       12.3 "), std::string::npos) << read.output;
    EXPECT_NE(read.output.find("\nsv.2       45.6 "), std::string::npos) << read.output;
}

// A server that takes the connection and never says anything: each kind ends with the no-answer
// status after its time-out, however its connection is made.
TEST_F(Qlx8ctlNetwork, AServerThatNeverAnswersIsNoAnswer) {
    const test_support::LoopbackServer server;
    const std::string endpoint = "127.0.0.1:" + std::to_string(server.port());
    for (const std::string kind : {"tcp://", "rfc2217://", "modbus-tcp://"}) {
        SCOPED_TRACE(kind);
        connection_ = {"--port", kind + endpoint, "--timeout", "0.2", "--retries", "0"};
        const Outcome result = run({"get", "sv.1"});
        EXPECT_EQ(result.status(), 4) << result.output;
        EXPECT_NE(result.output.find("no answer from station 1 on " + kind + endpoint), std::string::npos)
            << result.output;
    }
}

TEST_F(Qlx8ctlNetwork, AMonitorWhoseDeviceServerGoesDownEndsWithNoPort) {
    reach(Route::Ser2netRaw, {}, {});
    const auto monitor = start({"monitor", "--interval", "0.2"});
    // Once the simulator heard a request, the monitor is reading.
    for (const auto limit = std::chrono::steady_clock::now() + kCommandLimit;
         control("stats").find(" requests=0 ") != std::string::npos &&
         std::chrono::steady_clock::now() < limit;)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ser2net_->stop();
    const ChildProcess::Exit ended = monitor->finish(kCommandLimit);
    ASSERT_TRUE(ended.exited) << "the monitor ends by itself";
    EXPECT_EQ(ended.status, 3) << monitor->transcript();
    EXPECT_NE(monitor->transcript().find("went away"), std::string::npos) << monitor->transcript();
}

} // namespace
} // namespace qlx8
