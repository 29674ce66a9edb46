/*
 * Drives the service screens against a simulator process in ASCII and RTU framing, each test first
 * waiting for the controller's first full scan. A test types into a window's box and calls that
 * box's key handler. ProgramDriver::runUntil then turns the link until a condition on the
 * simulator's registers or the link state holds. The hooks given to ServiceScreens record whether
 * the secret window was shown and every status text, and the tests check these.
 */
#include "service/secret_form.h"
#include "service/service_screens.h"
#include "service/tune_form.h"
#include "tests/support/program_driver.h"
#include "tests/support/sim_process.h"

#include <gtest/gtest.h>

#include <optional>

using namespace qlx8;

namespace {

constexpr int kSimPort = 8;

struct ModeCase {
    const char* name;
    bool ascii;
};

// The service screens' logic and the real serial component against qlx8-sim, in both framings:
// keyed tune writes, a tune command followed to its end, and an unlock that opens the secret
// window with the controller's codes.
class ServiceEndToEnd : public ::testing::TestWithParam<ModeCase> {
protected:
    // Members are built in declaration order: the simulator runs before ProgramDriver opens its
    // port, and both windows exist before ServiceScreens takes references to them.
    ServiceEndToEnd()
        : sim(QLX8_SIM, {"--com", std::to_string(kSimPort), "--mode", GetParam().ascii ? "ascii" : "rtu"}),
          program(kSimPort, GetParam().ascii, sim.portsDir()),
          screens(program.surface, tuneWindow, secretWindow, program.state.link,
                  service::ServiceHooks{{},
                                        [this](bool shown) { secretShown = shown; },
                                        {},
                                        [this](const std::string& text) { told.push_back(text); }}) {
        program.controller.attachServiceScreens(screens);
    }

    // Returns the simulator's reply to a get command whole, e.g. "ok 65524", so tests compare the
    // entire reply.
    std::string simGet(const char* address) const { return sim.control(std::string("get ") + address); }

    test_support::SimProcess sim;
    test_support::ProgramDriver program;
    device::MemorySurface tuneWindow{service::tuneForm()};
    device::MemorySurface secretWindow{service::secretForm()};
    // Stays empty until the show hook fires, so a test can tell "no report yet" from a report of
    // "hidden".
    std::optional<bool> secretShown;
    std::vector<std::string> told;
    service::ServiceScreens screens;
};

TEST_P(ServiceEndToEnd, KeyedTuneWritesAndACommandFollowedToItsEndThenAnUnlock) {
    const modbus::LinkState& link = program.state.link;
    program.controller.StartBtClick();
    ASSERT_TRUE(link.connected) << (program.warnings.empty() ? "" : program.warnings.front());
    // Waits for version 2.20 on the main surface and for the full scan to end, so later writes do
    // not race the first reads.
    ASSERT_TRUE(program.runUntil([&] { return program.surface.text("Version") == "2.20" && !link.fullScan; }))
        << program.controller.trafficSummary();
    EXPECT_EQ(tuneWindow.text("TCAGain"), "100.0") << "the first pass reads the tune steps";

    screens.tune().FormShow();
    tuneWindow.setText("TCAOffset", "-12");
    screens.tune().ValueTuneKeyPress(1);
    // The -12 typed into TCAOffset goes out as its 16-bit two's complement: 65536 - 12 = 65524.
    EXPECT_TRUE(program.runUntil([&] { return simGet("0x4811") == "ok 65524"; }))
        << program.controller.trafficSummary();

    screens.tune().PowerRstBtClick(15); // "TC_B Gain Tune"
    // Both flags must drop, because the command keeps a full scan going until it ends, and only
    // then are the status texts complete.
    EXPECT_TRUE(program.runUntil([&] { return !link.tuneKeepsFullScan && !link.fullScan; }))
        << program.controller.trafficSummary();
    EXPECT_EQ(simGet("0x4808"), "ok 30");
    EXPECT_EQ(told, (std::vector<std::string>{"TC_B Gain Tune: sent", "TC_B Gain Tune: confirmed, running",
                                              "TC_B Gain Tune: done"}));
    // After the scans around the command, the box still shows the typed value, so those reads did
    // not overwrite it.
    EXPECT_EQ(tuneWindow.text("TCAOffset"), "-12");

    program.surface.setText("LockPassword", "11234");
    screens.password().LockPasswordKeyPress();
    EXPECT_TRUE(program.runUntil([&] { return secretShown == true && !link.secretReadRequested; }))
        << program.controller.trafficSummary();
    EXPECT_EQ(secretWindow.text("Secret_Code1"), "1234");
    EXPECT_EQ(secretWindow.text("Secret_Code8"), "****");
}

// The user's code numbers 1 to 8 name the same code in the lock box, in Change Secret and in the
// boxes Secret_1 to Secret_8.
TEST_P(ServiceEndToEnd, CodeNumbersCountFromOneInEveryBox) {
    const modbus::LinkState& link = program.state.link;
    program.controller.StartBtClick();
    ASSERT_TRUE(program.runUntil([&] { return program.surface.text("Version") == "2.20" && !link.fullScan; }))
        << program.controller.trafficSummary();
    // The main surface has only the lock box; any other window goes through ChangeSecretKeyPress
    // with the box's name. It then waits until no paired write or secret read is pending and
    // returns whether that happened in time.
    const auto enter = [&](device::MemorySurface& window, const char* box, const char* text) {
        window.setText(box, text);
        if (&window == &program.surface)
            screens.password().LockPasswordKeyPress();
        else
            screens.secret().ChangeSecretKeyPress(box);
        return program.runUntil([&] { return !link.pairWriteActive && !link.secretReadRequested; });
    };
    ASSERT_TRUE(enter(program.surface, "LockPassword", "11234")) << program.controller.trafficSummary();
    ASSERT_EQ(secretShown, true);
    const struct {
        const char* typed;
        const char* codeRegister;
        const char* box;
    } changes[] = {{"20077", "0x4646", "Secret_Code2"}, {"80042", "0x464C", "Secret_Code8"}};
    for (const auto& change : changes) {
        ASSERT_TRUE(enter(secretWindow, "ChangeSecret", change.typed)) << program.controller.trafficSummary();
        ASSERT_TRUE(enter(secretWindow, "CheckSecret", change.typed)) << program.controller.trafficSummary();
        EXPECT_EQ(simGet(change.codeRegister), std::string("ok ") + (change.typed + 3)) << change.typed;
        EXPECT_EQ(secretWindow.text(change.box), change.typed + 3) << change.typed;
    }
    // Cleared so that the expectation below needs a fresh report from this unlock.
    secretShown.reset();
    ASSERT_TRUE(enter(program.surface, "LockPassword", "80042")) << program.controller.trafficSummary();
    EXPECT_EQ(secretShown, true) << "code 8 as changed unlocks as code 8";
}

INSTANTIATE_TEST_SUITE_P(Modes, ServiceEndToEnd,
                         ::testing::Values(ModeCase{"Ascii", true}, ModeCase{"Rtu", false}),
                         [](const auto& instance) { return std::string(instance.param.name); });

} // namespace
