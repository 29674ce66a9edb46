#include "app/com_protocol_form.h"
#include "app/main_controller.h"
#include "app/main_form.h"
#include "serial/manual_dispatcher.h"
#include "serial/port_map.h"
#include "serial/t_serial_port.h"
#include "tests/support/recording_timer.h"
#include "tests/support/sim_process.h"

#include <gtest/gtest.h>

using namespace qlx8;
using namespace std::chrono_literals;

namespace {

constexpr int kSimPort = 7;

// The program's logic on an in-memory window, its real serial component, and
// qlx8-sim on a pseudo-terminal. The test thread is the user-interface thread:
// it runs the component's notifications and the two window timers.
class Program {
public:
    explicit Program(bool ascii) : surface(app::mainForm()), dialog(app::comProtocolForm()) {
        state.portNumbers = serial::listPresentPorts(serial::PortMapRoots::fromEnvironment());
        state.portCount = static_cast<int>(state.portNumbers.size());
        const auto listed = std::find(state.portNumbers.begin(), state.portNumbers.end(), kSimPort);
        if (listed == state.portNumbers.end())
            throw std::runtime_error("the simulator's COM link is not listed");
        surface.setItemIndex("ComPort", static_cast<int>(listed - state.portNumbers.begin()));
        if (!ascii) {
            surface.setChecked("ComProtocol", false);
            surface.setItemIndex("ComDataLen", 1);
        }
        port.setOpenOnDemand(false);
    }

    // Runs notifications and timers until `done` holds or `limit` passes.
    template <typename Condition>
    bool runUntil(Condition done, std::chrono::milliseconds limit = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        auto nextTimer1 = std::chrono::steady_clock::now();
        std::optional<std::chrono::steady_clock::time_point> timer2Due;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto now = std::chrono::steady_clock::now();
            if (timer1.on && now >= nextTimer1) {
                controller.Timer1Tick();
                nextTimer1 = now + timer1.every;
            }
            if (timer2.on && !timer2Due)
                timer2Due = now + timer2.every;
            if (timer2Due && now >= *timer2Due) {
                timer2Due.reset();
                controller.Timer2Tick();
            }
            if (dispatcher.pumpUntil(done, 20ms))
                return true;
        }
        return false;
    }

    serial::ManualDispatcher dispatcher;
    serial::TSerialPort port{dispatcher};
    device::MemorySurface surface;
    device::MemorySurface dialog;
    app::MainState state;
    test_support::RecordingTimer timer1{true};
    test_support::RecordingTimer timer2;
    std::vector<std::string> warnings;
    app::MainController controller{
        state,  surface, dialog,  port,
        timer1, timer2,  hooks(), std::filesystem::temp_directory_path() / "qlx8-e2e-settings-unused"};

private:
    app::WindowHooks hooks() {
        app::WindowHooks h;
        h.warn = [this](const std::string& text, const std::string&) { warnings.push_back(text); };
        return h;
    }
};

struct ModeCase {
    const char* name;
    bool ascii;
};

class LinkEndToEnd : public ::testing::TestWithParam<ModeCase> {};

TEST_P(LinkEndToEnd, ConnectsFinishesTheFirstPassAndFollowsTheController) {
    const bool ascii = GetParam().ascii;
    test_support::SimProcess sim(QLX8_SIM,
                                 {"--com", std::to_string(kSimPort), "--mode", ascii ? "ascii" : "rtu"});
    Program program(ascii);
    program.controller.StartBtClick();
    ASSERT_TRUE(program.state.link.connected) << (program.warnings.empty() ? "" : program.warnings.front());

    const modbus::LinkState& link = program.state.link;
    ASSERT_TRUE(program.runUntil([&] {
        return program.surface.text("Version") == "2.20" && !link.fullScan && !link.refreshPass;
    })) << program.controller.trafficSummary();
    const modbus::LinkCounters& counters = program.controller.engine().counters();
    EXPECT_GE(counters.answers, 1 + 7 + 50) << "version, status steps and the parameter and tune steps";
    EXPECT_EQ(counters.badFrames, 0) << counters.lastError;
    EXPECT_EQ(counters.timeouts, 0) << counters.lastError;

    ASSERT_EQ(sim.control("set 0x4708 555").substr(0, 2), "ok");
    EXPECT_TRUE(program.runUntil([&] { return program.surface.text("SV1") == "55.5"; }))
        << "SV1 shows " << program.surface.text("SV1");

    program.controller.StartBtClick();
    EXPECT_FALSE(program.port.isOpen());
    EXPECT_EQ(program.surface.text("StartBt"), "Connect");
}

INSTANTIATE_TEST_SUITE_P(Modes, LinkEndToEnd,
                         ::testing::Values(ModeCase{"Ascii", true}, ModeCase{"Rtu", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PortLost, TheProgramDisconnectsSaysSoAndConnectsAgainOnceTheDeviceIsBack) {
    test_support::SimProcess sim(QLX8_SIM, {"--com", std::to_string(kSimPort)});
    Program program(true);
    program.controller.StartBtClick();
    ASSERT_TRUE(program.runUntil([&] { return program.surface.text("Version") == "2.20"; }));

    ASSERT_EQ(sim.control("fault vanish").substr(0, 2), "ok");
    ASSERT_TRUE(program.runUntil([&] { return !program.state.link.connected; }, 10s));
    EXPECT_EQ(program.controller.connectionSummary().rfind("Port lost: ", 0), 0u)
        << program.controller.connectionSummary();
    EXPECT_FALSE(program.port.isOpen());
    EXPECT_EQ(program.surface.text("StartBt"), "Connect");

    ASSERT_EQ(sim.control("replug").substr(0, 2), "ok");
    program.controller.StartBtClick();
    ASSERT_TRUE(program.state.link.connected) << (program.warnings.empty() ? "" : program.warnings.front());
    program.surface.setText("Version", "");
    EXPECT_TRUE(program.runUntil([&] { return program.surface.text("Version") == "2.20"; }, 10s));
}

} // namespace
