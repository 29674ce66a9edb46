// Several controllers on the window's line: finding them beside the running scan, and switching
// the window from one to another, where nothing pending for the old one reaches the new one and
// nothing the old one answered is shown for the new one.
#include "app/com_protocol_form.h"
#include "app/main_controller.h"
#include "device/main_form.h"
#include "device/register_map.h"
#include "device/value_format.h"
#include "modbus/link_operations.h"
#include "sim/in_memory_port.h"
#include "tests/support/recording_timer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qlx8::app {
namespace {

namespace fs = std::filesystem;

constexpr std::uint16_t kPb1Read = 0x4728;
constexpr int kPb1Tag = 51; // field code 5, channel 1
constexpr int kTicksPerTimer1 = 9;
constexpr int kTicksPerSecond = 18;

sim::ModelConfig controllerAt(int station, std::uint16_t firmware) {
    sim::ModelConfig config;
    config.line.stationAddress = station;
    config.firmwareVersion = firmware;
    return config;
}

// Controllers at stations 1 and 2, with different firmware and PB1, and two that share station 5.
class ControllerSwitch : public ::testing::Test {
protected:
    ControllerSwitch()
        : folder(fs::temp_directory_path() /
                 ("qlx8-switch-" +
                  std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()))),
          controller(state, surface, dialog, port, timer1, timer2,
                     WindowHooks{{}, [this] { statusBar = controller.connectionSummary(); }, {}}, folder) {
        fs::remove_all(folder);
        first.store(kPb1Read, 111);
        second.store(kPb1Read, 222);
        state.portNumbers = {1};
        state.portCount = 1;
        surface.setItemIndex("ComPort", 0);
        controller.FormShow();
        surface.setPosition("ComAddr", 1);
        controller.StartBtClick();
        controller.Timer1Tick();
    }
    ~ControllerSwitch() override { fs::remove_all(folder); }

    // Runs the link one tick of 55 ms, the window's timers firing as in the program.
    void tick() {
        port.advance(1);
        timer2Ticks = timer2.on ? timer2Ticks + 1 : 0;
        if (timer2Ticks >= kTicksPerSecond) {
            timer2Ticks = 0;
            controller.Timer2Tick();
        }
        if (++ticks % kTicksPerTimer1 == 0)
            controller.Timer1Tick();
    }
    // Runs until `done` holds, for a minute at most, checking `always` after every tick.
    template <typename Done, typename Always>
    bool runUntil(Done done, Always always) {
        for (int t = 0; t < 60 * kTicksPerSecond && !done(); ++t) {
            tick();
            always();
        }
        return done();
    }
    template <typename Done>
    bool runUntil(Done done) {
        return runUntil(done, [] {});
    }
    void typePb1(const std::string& text) {
        surface.setText("PB1", text);
        controller.controlEvent("RangeHi1KeyPress", "PB1", kPb1Tag);
    }
    bool shows(const char* control, const std::string& text) const {
        return surface.enabled(control) && surface.text(control) == text;
    }

    sim::RegisterModel first{controllerAt(1, 0x0220)};
    sim::RegisterModel second{controllerAt(2, 0x0315)};
    sim::ModbusServer firstServer{first};
    sim::ModbusServer secondServer{second};
    sim::RegisterModel twin{controllerAt(5, 0x0220)};
    sim::RegisterModel otherTwin{controllerAt(5, 0x0220)};
    sim::ModbusServer twinServer{twin};
    sim::ModbusServer otherTwinServer{otherTwin};
    sim::InMemoryPort port{{firstServer, secondServer, twinServer, otherTwinServer}};
    fs::path folder;
    MainState state;
    device::MemorySurface surface{device::mainForm()};
    device::MemorySurface dialog{comProtocolForm()};
    test_support::RecordingTimer timer1{true};
    test_support::RecordingTimer timer2;
    int ticks = 0;
    int timer2Ticks = 0;
    std::string statusBar;
    MainController controller;
};

// An edit made for the old controller is never sent to the new one: one still queued is named
// as not written, one already on its way as sent and not confirmed. The new controller's values
// replace the old one's without the old ones or the edit ever showing meanwhile.
TEST_F(ControllerSwitch, PendingEditsStayWithTheOldControllerAndOnlyTheNewOnesValuesShow) {
    const struct {
        const char* name;
        bool onItsWay; // the write reached the old controller, its echo not yet back
        const char* status;
        std::uint16_t oldPb1After;
    } cases[] = {
        {"queued", false, "Not written: PB1 77.7", 111},
        {"on its way", true, "Sent, not confirmed: PB1 77.7", 777},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        first.store(kPb1Read, 111);
        controller.switchController(1);
        ASSERT_TRUE(runUntil([&] { return shows("PB1", "11.1") && shows("Version", "2.20"); })) << statusBar;

        typePb1("77.7");
        if (c.onItsWay) {
            ASSERT_TRUE(runUntil([&] { return first.stored(kPb1Read) == 777; }));
        }
        controller.switchController(2);
        EXPECT_EQ(surface.position("ComAddr"), 2);
        EXPECT_NE(statusBar.find("Switched to station 2"), std::string::npos) << statusBar;
        EXPECT_NE(statusBar.find(c.status), std::string::npos) << statusBar;
        EXPECT_EQ(surface.text("PB1"), "");
        EXPECT_FALSE(surface.enabled("PB1"));

        std::vector<std::string> shownMeanwhile;
        const auto watch = [&] {
            for (const char* control : {"PB1", "Version"})
                if (surface.enabled(control) && !surface.text(control).empty())
                    shownMeanwhile.push_back(surface.text(control));
        };
        EXPECT_TRUE(runUntil([&] { return shows("PB1", "22.2") && shows("Version", "3.15"); }, watch))
            << statusBar;
        for (const std::string& text : shownMeanwhile)
            EXPECT_TRUE(text == "22.2" || text == "3.15") << "shown for station 2: " << text;
        runUntil([] { return false; }, [] {}); // a minute more: nothing pending may go out late
        EXPECT_EQ(second.stored(kPb1Read), 222) << "the edit reached the new controller";
        EXPECT_EQ(first.stored(kPb1Read), c.oldPb1After);
        EXPECT_EQ(surface.text("PB1"), "22.2");
    }
}

// A read that follows the scan's station is the old controller's once the user switched: one
// waiting ends without being sent, one on the wire ends unanswered for its caller, and its answer
// never ends the same read asked of the new controller.
TEST_F(ControllerSwitch, ReadsAskedOfTheOldControllerEndAndTheirAnswersNeverServeTheNewOne) {
    ASSERT_TRUE(runUntil([&] { return shows("Version", "2.20"); }));
    std::vector<std::optional<modbus::JobResult>> ends(3);
    const auto versionRead = [&](std::size_t n) {
        return modbus::readJob(device::kFirmwareVersion, 1,
                               [&ends, n](const modbus::JobResult& r) { ends[n] = r; });
    };
    modbus::addJob(state.link, versionRead(0));
    modbus::addJob(state.link, versionRead(1));
    ASSERT_TRUE(runUntil([&] {
        return state.link.line.phase == modbus::LinePhase::Awaiting &&
               state.link.line.request.registerAddress == device::kFirmwareVersion;
    }));
    controller.switchController(2);
    modbus::addJob(state.link, versionRead(2));
    ASSERT_TRUE(runUntil([&] { return ends[2].has_value(); }));

    for (std::size_t n : {0u, 1u}) {
        ASSERT_TRUE(ends[n]) << n;
        EXPECT_EQ(ends[n]->failure, modbus::JobFailure::ControllerSwitched) << n;
        EXPECT_EQ(ends[n]->sent, n == 0) << n;
    }
    EXPECT_FALSE(ends[2]->failure);
    EXPECT_EQ(ends[2]->words, std::vector<std::uint16_t>{0x0315})
        << "station 1's answer ended station 2's read";
}

// Finding controllers while connected: the survey's reads go between the scan's, which goes on
// showing station 1, and each address is judged by what answered there.
TEST_F(ControllerSwitch, FindingControllersBesideTheScanListsWhoAnswersWhere) {
    ASSERT_TRUE(runUntil([&] { return shows("PB1", "11.1"); }));
    std::optional<SurveyStop> stop;
    SurveyProgress result;
    std::vector<std::size_t> judged;
    const std::unique_ptr<ControllerSurvey> survey = controller.findControllers(
        {1, 2, 3, 5, 247}, [&](const SurveyProgress& p) { judged.push_back(p.judged); },
        [&](SurveyStop s, const SurveyProgress& p, const std::string&) {
            stop = s;
            result = p;
        });
    EXPECT_FALSE(survey->ownsPort());
    const int answersBefore = controller.engine().counters().answers;
    first.store(device::kPresentValueBase, 555);
    ASSERT_TRUE(runUntil([&] { return stop.has_value(); }));
    EXPECT_EQ(*stop, SurveyStop::Finished);
    EXPECT_EQ(result.judged, 5u);
    ASSERT_EQ(result.found.size(), 3u);
    const struct {
        int address;
        device::StationPresence presence;
        std::uint16_t firmware;
    } expected[] = {{1, device::StationPresence::Controller, 0x0220},
                    {2, device::StationPresence::Controller, 0x0315},
                    {5, device::StationPresence::Collision, 0}};
    for (std::size_t n = 0; n < result.found.size(); ++n) {
        EXPECT_EQ(result.found[n].address, expected[n].address) << n;
        EXPECT_EQ(result.found[n].presence, expected[n].presence) << n;
        EXPECT_EQ(result.found[n].firmware, expected[n].firmware) << n;
    }
    EXPECT_EQ(result.found[1].channels, 8);
    EXPECT_EQ(foundRow(result.found[2]).values, "Two or more controllers answer at this address");
    EXPECT_FALSE(judged.empty());
    EXPECT_TRUE(std::ranges::is_sorted(judged));
    EXPECT_GT(controller.engine().counters().answers, answersBefore);
    EXPECT_TRUE(runUntil([&] { return shows("PV1", "55.5"); })) << "the scan of station 1 went on";
    EXPECT_EQ(controller.engine().counters().unansweredInARow, 0)
        << "silent and colliding addresses counted against the scan's controller";
}

} // namespace
} // namespace qlx8::app
