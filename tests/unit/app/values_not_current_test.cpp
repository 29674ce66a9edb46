// Values the window shows that are not the controller's now: after the link ends, on a new
// Connect, and while nothing answers.
#include "main_controller_fixture.h"

#include "device/value_format.h"
#include "sim/settings_word.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace qlx8::app {
namespace {

constexpr std::uint16_t kPv1Read = 0x4700;
constexpr std::uint16_t kInput1Read = 0x47A0;
constexpr std::uint16_t kSettingsWordRegister = 0x4820;
constexpr int kSilentAddress = 7;

class ValuesNotCurrent : public MainControllerTest {
protected:
    const std::function<bool(const char*)> enabled = [this](const char* name) {
        return surface.enabled(name);
    };
};

// A control of each kind the scan fills.
const std::vector<const char*> kValueControls = {"PV1",  "SV1",     "CH1Out1", "PB1",  "Input1",
                                                 "RUN1", "Ch1EnPL", "AT1",     "DEGC", "Version"};

// The status bar while nothing answers: what is not answering, and what to do.
std::string silenceText(int address, const std::string& line) {
    return "No answer at address " + std::to_string(address) + ": COM1 " + line;
}
constexpr const char* kSilenceAdvice = "Check the settings or try `qlx8ctl probe`";

// A click on the channel switch writes the disable mask the window last read with the bit
// toggled: nothing may go out while that mask is not the controller's now.
void expectChannelSwitchWritesNothing(MainController& controller, const modbus::LinkState& link) {
    controller.controlEvent("Ch1EnPLClick", "Ch1EnPL", 0);
    EXPECT_FALSE(link.writes.front().has_value()) << "a channel switch not current wrote the mask";
}

// After the link ends the parameters keep what they showed, readable but not current.
TEST_F(ValuesNotCurrent, WhenTheLinkEndsTheParametersStayReadableButNotCurrent) {
    const struct {
        const char* name;
        std::function<void()> end;
    } cases[] = {
        {"Disconnect pressed", [this] { controller.StartBtClick(); }},
        {"port lost", [this] { port.OnDeviceLost("/dev/ttyUSB0"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        connectAndScan();
        const std::string pb1 = device::formatValue(*model.peek(kPb1Read), 1);
        ASSERT_EQ(surface.text("PB1"), pb1);
        ASSERT_TRUE(surface.enabled("PB1"));
        c.end();
        ASSERT_FALSE(state.link.connected);
        EXPECT_EQ(surface.text("PB1"), pb1);
        EXPECT_EQ(surface.itemIndex("Input1"), *model.peek(kInput1Read));
        for (const char* name : kValueControls)
            EXPECT_FALSE(surface.enabled(name)) << name;
        expectChannelSwitchWritesNothing(controller, state.link);
    }
}

// Connected to an address nobody answers at, the window shows nothing of the controller read
// before, and says so; once a controller answers, each value shows as it is read.
TEST_F(ValuesNotCurrent, ANewConnectShowsNothingUntilThisControllerIsRead) {
    const struct {
        const char* name;
        sim::LineSettings controller; // at station 1
        const char* line;
    } cases[] = {
        {"ASCII", {}, "9600 7E1 ASCII"},
        {"RTU", {1, false, 2, 0, modbus::Mode::Rtu, true}, "9600 8N1 RTU"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model.store(kSettingsWordRegister, sim::encodeSettings(c.controller));
        surface.setChecked("ComProtocol", c.controller.mode == modbus::Mode::Ascii);
        surface.setItemIndex("ComParity", c.controller.parityIndex);
        surface.setItemIndex("ComDataLen", c.controller.sevenDataBits ? 0 : 1);
        surface.setPosition("ComAddr", 1);
        connectAndScan();
        ASSERT_EQ(surface.text("Version"), "2.20");
        controller.StartBtClick();

        surface.setPosition("ComAddr", kSilentAddress);
        controller.StartBtClick();
        ASSERT_TRUE(state.link.connected);
        EXPECT_TRUE(runUntil([&] { return statusBar == silenceText(kSilentAddress, c.line); })) << statusBar;
        EXPECT_TRUE(trafficBar.ends_with(kSilenceAdvice)) << trafficBar;
        for (const char* text : {"PV1", "SV1", "PB1", "Version"})
            EXPECT_EQ(surface.text(text), "") << text;
        EXPECT_EQ(surface.position("CH1Out1"), 0);
        EXPECT_EQ(surface.itemIndex("Input1"), -1);
        EXPECT_EQ(surface.bevel("RUN1"), device::Bevel::Lowered);
        EXPECT_EQ(surface.bevel("STOP1"), device::Bevel::Lowered);
        for (const char* name : kValueControls)
            EXPECT_FALSE(surface.enabled(name)) << name;
        expectChannelSwitchWritesNothing(controller, state.link);

        surface.setPosition("ComAddr", 1);
        controller.ComAddrChange();
        EXPECT_TRUE(runUntil([&] { return statusBar.starts_with("Switched to station 1: COM1"); }))
            << statusBar;
        EXPECT_TRUE(runUntil([&] { return std::ranges::all_of(kValueControls, enabled); }))
            << "every value is read";
        EXPECT_EQ(surface.text("PB1"), device::formatValue(*model.peek(kPb1Read), 1));
        EXPECT_EQ(surface.text("PV1"), device::formatValue(*model.peek(kPv1Read), 1));
        EXPECT_EQ(surface.text("Version"), "2.20");
        controller.StartBtClick();
    }
}

// A lost answer or two is not silence; several in a row are, and the values from before stay,
// not current, until the controller answers again and each is read again.
TEST_F(ValuesNotCurrent, WhileNothingAnswersTheValuesFromBeforeAreNotCurrent) {
    connectAndScan();
    const std::string connected = statusBar;
    ASSERT_TRUE(connected.starts_with("Connected: COM1")) << connected;
    const std::string pv1 = surface.text("PV1");
    const std::string pb1 = surface.text("PB1");

    port.cutOffController(true);
    ASSERT_TRUE(runUntil([&] { return controller.engine().counters().unansweredInARow == 1; }));
    controller.Timer1Tick();
    EXPECT_EQ(statusBar, connected) << "one lost answer";
    EXPECT_TRUE(surface.enabled("PV1"));

    EXPECT_TRUE(runUntil([&] { return statusBar == silenceText(1, "9600 7E1 ASCII"); })) << statusBar;
    EXPECT_TRUE(trafficBar.ends_with(kSilenceAdvice)) << trafficBar;
    EXPECT_EQ(surface.text("PV1"), pv1);
    EXPECT_EQ(surface.text("PB1"), pb1);
    for (const char* name : kValueControls)
        EXPECT_FALSE(surface.enabled(name)) << name;
    expectChannelSwitchWritesNothing(controller, state.link);

    port.cutOffController(false);
    EXPECT_TRUE(runUntil([&] { return statusBar == connected; })) << statusBar;
    EXPECT_EQ(trafficBar.find(kSilenceAdvice), std::string::npos) << trafficBar;
    EXPECT_TRUE(runUntil([&] { return std::ranges::all_of(kValueControls, enabled); }))
        << "every value is read again";
}

} // namespace
} // namespace qlx8::app
