#include "device/main_form.h"
#include "device/register_map.h"
#include "tests/e2e/shown_fields.h"
#include "tests/support/answer_tally.h"
#include "tests/support/program_driver.h"
#include "tests/support/sim_process.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace qlx8;
using namespace std::chrono_literals;

namespace {

constexpr int kSimPort = 7;

struct ModeCase {
    const char* name;
    bool ascii;
};

class LinkEndToEnd : public ::testing::TestWithParam<ModeCase> {};

TEST_P(LinkEndToEnd, ConnectsFinishesTheFirstPassAndFollowsTheController) {
    const bool ascii = GetParam().ascii;
    test_support::SimProcess sim(QLX8_SIM,
                                 {"--com", std::to_string(kSimPort), "--mode", ascii ? "ascii" : "rtu"});
    test_support::ProgramDriver program(kSimPort, ascii, sim.portsDir());
    program.controller.StartBtClick();
    ASSERT_TRUE(program.state.link.connected) << (program.warnings.empty() ? "" : program.warnings.front());

    const modbus::LinkState& link = program.state.link;
    ASSERT_TRUE(program.runUntil([&] {
        return program.surface.text("Version") == "2.20" && !link.fullScan && !link.refreshPass;
    })) << program.controller.trafficSummary();
    const modbus::LinkCounters& counters = program.controller.engine().counters();
    // Time-outs are left uncounted: an RTU answer has one tick of the port's timer before it is
    // late, which a simulator on a loaded machine can miss; the pass then asks again and ends.
    EXPECT_GE(counters.answers, 1 + 7 + 50) << "version, status steps and the parameter and tune steps";
    EXPECT_EQ(counters.badFrames, 0) << counters.lastError;

    ASSERT_EQ(sim.control("set 0x4708 555").substr(0, 2), "ok");
    EXPECT_TRUE(program.runUntil([&] { return program.surface.text("SV1") == "55.5"; }))
        << "SV1 shows " << program.surface.text("SV1");

    program.controller.StartBtClick();
    EXPECT_FALSE(program.port.isOpen());
    EXPECT_EQ(program.surface.text("StartBt"), "Connect");
}

// The connect benchmark reckons the first pass's wire time from this tally: it must hold the
// pass's own answers, not those the scan decodes before the caller looks.
TEST_P(LinkEndToEnd, ATallyOfTheFirstPassHoldsThePassOnly) {
    const bool ascii = GetParam().ascii;
    test_support::SimProcess sim(QLX8_SIM,
                                 {"--com", std::to_string(kSimPort), "--mode", ascii ? "ascii" : "rtu"});
    test_support::ProgramDriver program(kSimPort, ascii, sim.portsDir());
    test_support::AnswerTally pass(ascii ? modbus::Mode::Ascii : modbus::Mode::Rtu);
    program.controller.attachScanObserver(&pass);
    program.controller.StartBtClick();
    ASSERT_TRUE(program.state.link.connected);

    const modbus::LinkState& link = program.state.link;
    ASSERT_TRUE(program.runUntil([&] {
        return program.surface.text("Version") == "2.20" && !link.fullScan && !link.refreshPass;
    })) << program.controller.trafficSummary();
    EXPECT_EQ(pass.answers, 1 + 7 + 50) << "version, status steps and the parameter and tune steps";
    ASSERT_TRUE(
        program.runUntil([&] { return program.controller.engine().counters().answers > 1 + 7 + 50 + 3; }));
    EXPECT_TRUE(pass.passOver);
    EXPECT_EQ(pass.answers, 1 + 7 + 50) << "answers after the pass are the scan's";
}

INSTANTIATE_TEST_SUITE_P(Modes, LinkEndToEnd,
                         ::testing::Values(ModeCase{"Ascii", true}, ModeCase{"Rtu", false}),
                         [](const auto& instance) { return std::string(instance.param.name); });

TEST(PortLost, TheProgramDisconnectsSaysSoAndConnectsAgainOnceTheDeviceIsBack) {
    test_support::SimProcess sim(QLX8_SIM, {"--com", std::to_string(kSimPort)});
    test_support::ProgramDriver program(kSimPort, true, sim.portsDir());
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

// A lost answer in ASCII: about two seconds of the port's own timer, the
// time-out shown, a one-second pause, then the scan goes on.
TEST(LostAnswer, TimesOutOnThePortsTimerAndTheScanGoesOn) {
    test_support::SimProcess sim(QLX8_SIM, {"--com", std::to_string(kSimPort)});
    test_support::ProgramDriver program(kSimPort, true, sim.portsDir());
    program.controller.StartBtClick();
    ASSERT_TRUE(program.runUntil([&] { return program.surface.text("Version") == "2.20"; }));
    const modbus::LinkCounters& counters = program.controller.engine().counters();

    ASSERT_EQ(sim.control("fault drop 1"), "ok");
    const auto dropped = std::chrono::steady_clock::now();
    ASSERT_TRUE(program.runUntil([&] { return counters.timeouts == 1; }, 10s));
    EXPECT_GE(std::chrono::steady_clock::now() - dropped, 1800ms) << "36 ticks of 55 ms";
    EXPECT_EQ(program.surface.text("ErrMessage").rfind("Timeout error:01", 0), 0u)
        << program.surface.text("ErrMessage");
    // The one-second pause ends also when the program is run in short slices.
    const int answered = counters.answers;
    for (int slice = 0; slice < 100 && counters.answers <= answered + 5; ++slice)
        program.runUntil([&] { return counters.answers > answered + 5; }, 100ms);
    EXPECT_GT(counters.answers, answered + 5);
    EXPECT_EQ(counters.timeouts, 1);
}

struct LineCase {
    const char* name;
    bool ascii;
    int parityIndex;  // 0 None, 1 Even, 2 Odd
    int dataLenIndex; // 0 seven bits, 1 eight
    int stopBitIndex; // 0 one, 1 two
};

class Reconnect : public ::testing::TestWithParam<LineCase> {};

// Connect, Disconnect while an answer is on its way, Connect again: three
// times, then a second run of the program against the same simulator. After
// each Connect, every field shows its own register of the controller, which
// gets new values while the program is away.
TEST_P(Reconnect, EveryConnectShowsEachRegisterInItsOwnField) {
    const LineCase& c = GetParam();
    test_support::SimProcess sim(
        QLX8_SIM, {"--com", std::to_string(kSimPort), "--mode", c.ascii ? "ascii" : "rtu", "--pace"});
    const std::vector<test_support::ShownField> fields = test_support::parameterFields();
    int visit = 0;
    const auto connectAndCompare = [&](test_support::ProgramDriver& program) {
        ++visit;
        SCOPED_TRACE("connect " + std::to_string(visit));
        test_support::setDistinctValues(sim, fields, 100 * visit);
        program.surface.setText("Version", "");
        program.controller.StartBtClick();
        ASSERT_TRUE(program.state.link.connected)
            << (program.warnings.empty() ? "" : program.warnings.back());
        const modbus::LinkState& link = program.state.link;
        ASSERT_TRUE(program.runUntil([&] {
            return program.surface.text("Version") == "2.20" && !link.fullScan && !link.refreshPass;
        })) << program.controller.trafficSummary();
        // Two more status cycles: one of them shows the set values, the other
        // reads the alternate blocks.
        const modbus::LinkCounters& counters = program.controller.engine().counters();
        const int answers = counters.answers;
        ASSERT_TRUE(program.runUntil([&] { return counters.answers >= answers + 14; }));
        test_support::expectFieldsShowTheirRegisters(program, sim, fields);
        EXPECT_EQ(counters.badFrames, 0) << counters.lastError;
        // Disconnect just after a request went out: its answer comes to a closed port.
        const int requests = counters.requests;
        ASSERT_TRUE(program.runUntil([&] { return counters.requests > requests; }));
        program.controller.StartBtClick();
        ASSERT_FALSE(program.state.link.connected);
    };
    const auto makeProgram = [&] {
        auto program = std::make_unique<test_support::ProgramDriver>(kSimPort, c.ascii, sim.portsDir());
        program->surface.setItemIndex("ComParity", c.parityIndex);
        program->surface.setItemIndex("ComDataLen", c.dataLenIndex);
        program->surface.setItemIndex("ComStopBit", c.stopBitIndex);
        return program;
    };
    auto program = makeProgram();
    for (int cycle = 0; cycle < 3; ++cycle)
        connectAndCompare(*program);
    program.reset();
    program = makeProgram();
    connectAndCompare(*program);
}

INSTANTIATE_TEST_SUITE_P(Lines, Reconnect,
                         ::testing::Values(LineCase{"Ascii7E1", true, 1, 0, 0},
                                           LineCase{"Rtu8E1", false, 1, 1, 0},
                                           LineCase{"Rtu7O2", false, 2, 0, 1}),
                         [](const auto& instance) { return std::string(instance.param.name); });

// Against a simulator that holds each answer for its time on the wire at
// 9600 baud, RTU polling never takes a bad frame and does not time out: the
// link that fell out of step lost 10 to 23 % of its requests. Up to 2 % is
// allowed, for a loaded test machine whose scheduler holds the simulator or
// the program past the 55 ms answer budget now and then (two in 400 were seen
// with the other tests running alongside); the soak and benchmarks count the rest.
TEST(PacedRtu, RunsWithoutTimeOutsOrBadFrames) {
    test_support::SimProcess sim(QLX8_SIM, {"--com", std::to_string(kSimPort), "--mode", "rtu", "--pace"});
    test_support::ProgramDriver program(kSimPort, false, sim.portsDir());
    program.controller.StartBtClick();
    ASSERT_TRUE(program.state.link.connected) << (program.warnings.empty() ? "" : program.warnings.front());
    const modbus::LinkCounters& counters = program.controller.engine().counters();
    ASSERT_TRUE(program.runUntil([&] { return counters.requests >= 400; }, 60s))
        << program.controller.trafficSummary();
    EXPECT_LE(counters.timeouts, counters.requests / 50) << program.controller.trafficSummary();
    EXPECT_EQ(counters.badFrames, 0) << program.controller.trafficSummary();
}

// The settings dialog opens with the settings the program is connected with; what OK names and
// the user confirms goes to the controller as its settings word; after the echo the program
// disconnects, takes the new settings and talks to the controller in them on the next Connect.
struct SettingsCase {
    const char* name;
    std::vector<std::string> simulator; // how the controller is set
    bool ascii;                         // the program connects as it is set
    int address;
    void (*choose)(device::MemorySurface& dialog, app::ComProtocolLogic& logic);
    const char* question;
    int changedBits; // the settings word keeps all other bits
    int newBits;
};

class SettingsWord : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsWord, TheControllerChangesOnlyWhatWasConfirmedAndTheProgramFollows) {
    const SettingsCase& c = GetParam();
    std::vector<std::string> args = c.simulator;
    args.insert(args.begin(), {"--com", std::to_string(kSimPort)});
    test_support::SimProcess sim(QLX8_SIM, args);
    test_support::ProgramDriver program(kSimPort, c.ascii, sim.portsDir());
    program.surface.setPosition("ComAddr", c.address);
    program.controller.StartBtClick();
    ASSERT_TRUE(program.runUntil([&] { return program.surface.text("Version") == "2.20"; }));
    const std::string before = sim.control("get 0x4820");
    ASSERT_EQ(before.substr(0, 3), "ok ");

    app::ComProtocolLogic& dialog = program.controller.settings();
    dialog.FormShow();
    c.choose(program.settingsDialog, dialog);
    const app::OkResult result = dialog.OKBt1Click();
    ASSERT_EQ(result.next, app::OkResult::Next::Confirm);
    EXPECT_EQ(result.text, c.question);
    ASSERT_EQ(dialog.writeConfirmed(), std::nullopt);
    ASSERT_TRUE(program.runUntil([&] { return !program.state.link.connected; }, 10s));
    const int word = (std::stoi(before.substr(3)) & ~c.changedBits) | c.newBits;
    EXPECT_EQ(sim.control("get 0x4820"), "ok " + std::to_string(word));
    EXPECT_EQ(program.surface.text("StartBt"), "Connect");
    EXPECT_FALSE(program.surface.checked("ComProtocol"));
    EXPECT_EQ(program.surface.itemIndex("ComBaudrate"), 3);
    EXPECT_EQ(program.surface.itemIndex("ComDataLen"), 1);
    EXPECT_EQ(program.surface.position("ComAddr"), c.address);
    std::ifstream file(sim.portsDir() / "SETQLX.$$$");
    std::string line;
    std::getline(file, line);
    EXPECT_EQ(line, std::to_string(word));

    program.surface.setText("Version", "");
    program.controller.StartBtClick();
    ASSERT_TRUE(program.state.link.connected);
    EXPECT_TRUE(program.runUntil([&] { return program.surface.text("Version") == "2.20"; }, 10s))
        << program.controller.trafficSummary();
}

constexpr int kBaudBits = 0x70;
constexpr int kBaud19200 = 3 << 4;
constexpr int kFormatBits = 0x80 | 0x02; // seven data bits, RTU
constexpr int kRtu = 0x02;

INSTANTIATE_TEST_SUITE_P(
    Changes, SettingsWord,
    ::testing::Values(
        SettingsCase{
            "AsciiToRtuAt19200",
            {},
            true,
            1,
            [](device::MemorySurface& dialog, app::ComProtocolLogic& logic) {
                dialog.setItemIndex("ModBus", 1);
                logic.ModBusClick();
                dialog.setItemIndex("ComBaudRate", 3);
            },
            "The controller will change: Modbus format ASCII → RTU, baud rate 9600 → 19200, data bits "
            "7 → 8. Write it?",
            kBaudBits | kFormatBits,
            kBaud19200 | kRtu},
        SettingsCase{"RtuStation7OnlyTheBaudRate",
                     {"--mode", "rtu", "--address", "7"},
                     false,
                     7,
                     [](device::MemorySurface& dialog, app::ComProtocolLogic&) {
                         dialog.setItemIndex("ComBaudRate", 3);
                     },
                     "The controller will change: baud rate 9600 → 19200. Write it?",
                     kBaudBits,
                     kBaud19200}),
    [](const auto& instance) { return std::string(instance.param.name); });

// The tag of a main window control, as the form gives it.
int tagOf(const std::string& name) {
    for (const device::ControlSpec& spec : device::mainForm().controls) {
        if (spec.name == name)
            return spec.tag;
    }
    throw std::runtime_error("no control " + name);
}

struct ModelCase {
    const char* name;
    int channels;
    int level;
    const char* editBox;    // a box the level shows, typed into; empty: none shown
    const char* typed;      // the text typed
    std::uint16_t readAt;   // where the controller then holds it
    std::uint16_t expected; // the word it holds
};

class ModelsAndLevels : public ::testing::TestWithParam<ModelCase> {};

TEST_P(ModelsAndLevels, TheWindowShowsTheControllerAndATypedValueReachesIt) {
    const ModelCase& c = GetParam();
    test_support::SimProcess sim(QLX8_SIM, {"--com", std::to_string(kSimPort), "--channels",
                                            std::to_string(c.channels), "--level", std::to_string(c.level)});
    test_support::ProgramDriver program(kSimPort, true, sim.portsDir());
    device::MemorySurface& window = program.surface;
    program.controller.StartBtClick();
    const modbus::LinkState& link = program.state.link;
    // Level 4 reads only the status steps, so its full-scan request never ends.
    ASSERT_TRUE(program.runUntil([&] {
        const bool statusRead = program.controller.engine().counters().answers >= 1 + 7;
        return window.text("Version") == "2.20" && statusRead && (c.level == 4 || !link.fullScan);
    })) << program.controller.trafficSummary();

    EXPECT_EQ(link.channelCount, c.channels);
    EXPECT_EQ(window.text("LevelBt"), "Level_" + std::to_string(c.level));
    EXPECT_EQ(window.visible("OPBox"), c.level <= 1);
    EXPECT_EQ(window.visible("LevelBox"), c.level == 2 || c.level == 3);
    EXPECT_EQ(window.visible("StatusPL2"), c.channels > 4) << "channels 5 to 8";
    EXPECT_EQ(window.visible("PSVPL7") && window.visible("StatusPL2"), c.channels == 8);
    // Present values: the controller's for its channels.
    for (int n = 1; n <= c.channels; ++n) {
        const std::string pv = window.text("PV" + std::to_string(n));
        EXPECT_NE(pv.find('.'), std::string::npos) << "PV" << n << " shows \"" << pv << "\"";
    }
    ASSERT_EQ(sim.control("set 0x4708 432"), "ok");
    EXPECT_TRUE(program.runUntil([&] { return window.text("SV1") == "43.2"; })) << window.text("SV1");

    if (*c.editBox == '\0')
        return;
    ASSERT_TRUE(window.visible(c.editBox));
    window.setText(c.editBox, c.typed);
    program.controller.controlEvent("RangeHi1KeyPress", c.editBox, tagOf(c.editBox));
    const std::string expected = "ok " + std::to_string(c.expected);
    EXPECT_TRUE(
        program.runUntil([&] { return sim.control("get " + std::to_string(c.readAt)) == expected; }, 10s))
        << sim.control("get " + std::to_string(c.readAt));
}

INSTANTIATE_TEST_SUITE_P(Controllers, ModelsAndLevels,
                         ::testing::Values(ModelCase{"EightChannels", 8, 0, "RangeHi1", "1200.0", 0x4710,
                                                     12000},
                                           ModelCase{"SixChannels", 6, 0, "PB6", "12.5", 0x472D, 125},
                                           ModelCase{"FourChannels", 4, 0, "ALM2Hi3", "-1.5", 0x4786, 65521},
                                           ModelCase{"ThreeChannels", 3, 0, "TI3", "90", 0x4732, 90},
                                           ModelCase{"LevelOne", 8, 1, "CycTime18", "15", 0x47CF, 15},
                                           ModelCase{"LevelTwo", 8, 2, "LevelInputSV2", "75.5", 0x4709, 755},
                                           ModelCase{"LevelThree", 8, 3, "LevelInputSV8", "20", 0x470F, 200},
                                           ModelCase{"LevelFour", 8, 4, "", "", 0, 0}),
                         [](const auto& instance) { return std::string(instance.param.name); });

} // namespace
