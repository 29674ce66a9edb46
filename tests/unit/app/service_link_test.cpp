// The tune and secret windows' logic on in-memory windows, attached to the main window's logic
// and the simulator on an in-memory port.
#include "main_controller_fixture.h"
#include "modbus/link_operations.h"
#include "service/secret_form.h"
#include "service/service_screens.h"
#include "service/tune_form.h"
#include "service/tune_table.h"

namespace qlx8::app {
namespace {

class ServiceLinkTest : public MainControllerTest {
protected:
    ServiceLinkTest() { controller.attachServiceScreens(screens); }

    void connectAndSettle() {
        connectAndScan();
        ASSERT_TRUE(runUntil([this] { return surface.text("Version") == "2.20" && !state.link.fullScan; }));
        screens.tune().FormShow();
    }
    // Every write went out and the tune steps were read again after it.
    bool writesSettled() {
        return runUntil([this] { return !state.link.writePending && !state.link.fullScan; });
    }
    void clickFunctionItem(const service::FunctionItem& item, bool checked) {
        tuneWindow.setChecked(item.control, checked);
        screens.controlEvent("FuncCb1Click", item.control, item.bit);
    }
    std::uint16_t boxesWord() const {
        std::uint16_t word = 0;
        for (const service::FunctionItem& item : service::kFunctionItems)
            if (tuneWindow.checked(item.control))
                word |= item.bit;
        return word;
    }

    device::MemorySurface tuneWindow{service::tuneForm()};
    device::MemorySurface secretWindow{service::secretForm()};
    std::vector<std::string> refusals;
    service::ServiceScreens screens{
        surface, tuneWindow, secretWindow, state.link,
        service::ServiceHooks{{}, {}, [this](const std::string& reason) { refusals.push_back(reason); }, {}}};
};

// The boxes FuncCb1 to FuncCb4: the first item, EVT, CT and PSAVE.
const service::FunctionItem& firstItem = service::kFunctionItems[0];
const service::FunctionItem& evt = service::kFunctionItems[1];
const service::FunctionItem& ct = service::kFunctionItems[2];
const service::FunctionItem& psave = service::kFunctionItems[3];

TEST_F(ServiceLinkTest, TwoFunctionItemClicksInQuickSuccessionBothReachTheController) {
    struct Case {
        int gapTicks; // between the two clicks
        const service::FunctionItem& first;
        bool firstChecked;
        const service::FunctionItem& second;
        bool secondChecked;
        std::uint16_t word; // the controller's afterwards
    };
    const Case cases[] = {
        {0, firstItem, true, evt, true, 0x3},   {1, firstItem, false, evt, false, 0x0},
        {2, psave, true, firstItem, true, 0x9}, {3, ct, true, psave, false, 0x5},
        {5, firstItem, false, ct, false, 0x0},  {8, evt, true, psave, true, 0xA},
        {13, evt, false, firstItem, true, 0x9},
    };
    connectAndSettle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gapTicks);
        clickFunctionItem(c.first, c.firstChecked);
        runFor(c.gapTicks);
        clickFunctionItem(c.second, c.secondChecked);
        ASSERT_TRUE(writesSettled());
        EXPECT_EQ(model.peek(service::kFunctionItemsRegister), c.word);
        EXPECT_EQ(boxesWord(), c.word);
        EXPECT_EQ(screens.tune().functionWord(), c.word);
    }
    EXPECT_TRUE(refusals.empty()) << refusals.front();
}

TEST_F(ServiceLinkTest, ARefusedFunctionItemWritePutsTheBoxesBackAndTheNextClickBuildsOnTheController) {
    connectAndSettle();
    state.link.tuneMode = false; // the write goes out without the key: the controller refuses it
    clickFunctionItem(firstItem, true);
    ASSERT_TRUE(runUntil([this] { return !refusals.empty(); }));
    EXPECT_NE(refusals.front().find("did not confirm"), std::string::npos) << refusals.front();
    EXPECT_EQ(boxesWord(), 0);

    modbus::enterTuneMode(state.link);
    clickFunctionItem(evt, true);
    ASSERT_TRUE(writesSettled());
    EXPECT_EQ(model.peek(service::kFunctionItemsRegister), evt.bit);
    EXPECT_EQ(boxesWord(), evt.bit);
    EXPECT_EQ(refusals.size(), 1U);
}

TEST_F(ServiceLinkTest, ACalibrationBoxBeingTypedInIsLeftAloneWhileATuneCommandRereadsItsValue) {
    connectAndSettle();
    screens.tune().PowerRstBtClick(13); // "TC_A Gain Tune": the tune steps are read every cycle
    tuneWindow.typeText("TCAGain", "55");
    ASSERT_TRUE(model.poke(0x4814, 7)); // TC_B OFFSET, read right after TC_A GAIN
    ASSERT_TRUE(runUntil([this] { return tuneWindow.text("TCBOffset") == "7"; }))
        << "the tune steps were read";
    EXPECT_EQ(tuneWindow.text("TCAGain"), "55");

    screens.controlEvent("ValueTuneKeyPress", "TCAGain", 2);
    ASSERT_TRUE(runUntil([this] {
        return model.peek(0x4812) == 550 && tuneWindow.text("TCAGain") == "55.0";
    })) << "Enter sends the entry and hands the box back to the reads";
}

TEST_F(ServiceLinkTest, ASecretCodeBoxBeingTypedInIsLeftAloneWhenTheCodesAreReadAgain) {
    connectAndSettle();
    surface.setText("LockPassword", "11234");
    screens.password().LockPasswordKeyPress();
    ASSERT_TRUE(runUntil(
        [this] { return secretWindow.text("Secret_Code1") == "1234" && !state.link.secretReadRequested; }));

    secretWindow.typeText("Secret_Code2", "42");
    ASSERT_TRUE(model.poke(0x4645, 4321)); // code 1
    secretWindow.setText("Secret_Code3", "77");
    screens.controlEvent("Secret_Code1KeyPress", "Secret_Code3", 2);
    ASSERT_TRUE(runUntil([this] { return secretWindow.text("Secret_Code1") == "4321"; }))
        << "the codes were read again";
    EXPECT_EQ(secretWindow.text("Secret_Code2"), "42");
}

// Another controller chosen: the tune and secret windows hold nothing of the old one, and an
// entry typed for the old one never goes out.
TEST_F(ServiceLinkTest, ASwitchOfControllerEmptiesTheServiceWindowsAndDropsTheirEntries) {
    connectAndSettle();
    surface.setText("LockPassword", "11234");
    screens.password().LockPasswordKeyPress();
    ASSERT_TRUE(runUntil([this] {
        return secretWindow.text("Secret_Code1") == "1234" && !tuneWindow.text("TCBOffset").empty();
    }));
    const std::uint16_t gain = *model.peek(0x4812);
    tuneWindow.setText("TCAGain", "55");
    screens.controlEvent("ValueTuneKeyPress", "TCAGain", 2);

    controller.switchController(9); // nobody answers there
    EXPECT_NE(statusBar.find("Not written"), std::string::npos) << statusBar;
    runFor(10 * kTicksPerSecond);
    for (const char* box : {"TCAGain", "TCBOffset"})
        EXPECT_EQ(tuneWindow.text(box), "") << box;
    EXPECT_EQ(secretWindow.text("Secret_Code1"), "");
    EXPECT_EQ(model.peek(0x4812), gain) << "the entry reached the old controller after the switch";
}

// Whether an ASCII frame from station 1 writes `address`.
bool writesRegister(const std::string& frame, const std::string& address) {
    return frame.compare(0, 9, ":0106" + address) == 0;
}

// A code entered just before the link ends is named in the status bar and never sent by a later
// link, whatever that link writes.
TEST_F(ServiceLinkTest, ACodeEntryWaitingWhenTheLinkEndsIsReportedAndNotSentLater) {
    const struct {
        const char* name;
        std::function<void()> enter;
        const char* numberRegister; // the pair's first write
        const char* named;          // in the status bar
        const char* pb1;            // an edit the next link writes
        std::uint16_t pb1Word;
    } cases[] = {
        {"lock box",
         [this] {
             surface.setText("LockPassword", "11234");
             screens.password().LockPasswordKeyPress();
         },
         "4642", "the unlock code (Secret Setup)", "12.5", 125},
        {"secret code box",
         [this] {
             secretWindow.setText("Secret_Code3", "77");
             screens.controlEvent("Secret_Code1KeyPress", "Secret_Code3", 2);
         },
         "4640", "the secret code entry", "13.5", 135},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        connectAndSettle();
        c.enter();
        controller.StartBtClick(); // before the pair went out
        EXPECT_NE(controller.connectionSummary().find(std::string("Not written: ") + c.named),
                  std::string::npos)
            << controller.connectionSummary();

        const std::size_t sentBefore = port.sent().size();
        connectAndScan();
        typePb1(c.pb1);
        ASSERT_TRUE(runUntil([this, &c] { return model.peek(kPb1Read) == c.pb1Word; }));
        for (std::size_t i = sentBefore; i < port.sent().size(); ++i)
            EXPECT_FALSE(writesRegister(port.sent()[i], c.numberRegister)) << port.sent()[i];
        controller.StartBtClick();
    }
}

} // namespace
} // namespace qlx8::app
