/*
 * Tests how decoding scan step 6, the level word, sets the main window's level caption, which
 * panels show, and the link's refreshPass and fullScan flags. It also tests the Panels helper:
 * lighting a button group, showing the status panel, swapping the channel 5–8 panels with alarm 2,
 * and hiding one channel's row. The level table builds its own surface, state, link and decoder
 * for each case, so one case's starting level cannot leak into the next. The other tests share the
 * fixture's surface, state and link, and panels() builds a new Panels over them on each call.
 */
#include "main_window_fixture.h"

#include "device/display_colours.h"

namespace qlx8::device {
namespace {

using PanelsAndLevels = MainWindowTest;

// Each case decodes twice: first its starting level `from`, then the level under test, so the
// result depends on both values. For example, "level 7 is level 0" starts at level 2 and then
// decodes 7. It ends with caption Level_0 and the same panels and flags as a real return to level
// 0.
TEST_F(PanelsAndLevels, LevelTable) {
    struct Case {
        const char* name;
        int from;
        std::uint16_t level;
        const char* caption;
        bool parameterPanels, levelBox, commSetup, fullScan;
    } const cases[] = {
        {"level 1", 0, 1, "Level_1", true, false, false, true},
        {"level 2", 0, 2, "Level_2", false, true, false, false},
        {"level 3", 0, 3, "Level_3", false, true, false, false},
        {"level 4", 0, 4, "Level_4", false, false, false, false},
        {"back to level 0", 3, 0, "Level_0", true, false, true, true},
        {"level 7 is level 0", 2, 7, "Level_0", true, false, true, true},
    };
    for (const Case& c : cases) {
        MemorySurface fresh(form);
        DeviceState freshState;
        modbus::LinkState freshLink;
        MainDecoder freshDecoder(fresh, freshState);
        words[0] = static_cast<std::uint16_t>(c.from);
        freshDecoder.decode(6, freshLink, words, 1);
        // Both flags are cleared between the two decodes, so the expectations below see only what
        // the second decode set. refreshPass is expected on every case, and fullScan only where
        // the caption ends as Level_1 or Level_0.
        freshLink.refreshPass = freshLink.fullScan = false;
        words[0] = c.level;
        freshDecoder.decode(6, freshLink, words, 1);
        EXPECT_EQ(fresh.text("LevelBt"), c.caption) << c.name;
        for (const char* panel : {"ALMBox", "CtrlBox", "InputBox", "OPBox"})
            EXPECT_EQ(fresh.visible(panel), c.parameterPanels) << c.name << " " << panel;
        EXPECT_EQ(fresh.visible("LevelBox"), c.levelBox) << c.name;
        EXPECT_EQ(fresh.visible("CommSetupBt"), c.commSetup) << c.name;
        EXPECT_TRUE(freshLink.refreshPass) << c.name;
        EXPECT_EQ(freshLink.fullScan, c.fullScan) << c.name;
    }
}

// The fixture's window already shows Level_0, so decoding 7 (shown as level 0) is no change.
// refreshPass stays false, unlike the table's case that reaches 7 from level 2.
TEST_F(PanelsAndLevels, SameLevelAgainChangesNothing) {
    decode(6, {7}); // shown as level 0, which the window already shows
    EXPECT_FALSE(link.refreshPass);
    EXPECT_EQ(surface.text("LevelBt"), "Level_0");
}

// With four channels, level 2 binds the level panel's run buttons only for channels 1 to 4.
// Channels 5 to 8 keep the Operation binding, and a later level 3 returns channel 1 to Operation
// and hides the level run panel.
TEST_F(PanelsAndLevels, LevelTwoOnFourChannelsBindsTheLevelRunButtonsOfChannelsOneToFour) {
    link.channelCount = 4;
    decode(6, {2});
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ(state.runButtons[n - 1], RunButtons::Level) << n;
    for (int n = 5; n <= 8; ++n)
        EXPECT_EQ(state.runButtons[n - 1], RunButtons::Operation) << n;
    EXPECT_TRUE(surface.visible("LevelRUNLb"));
    EXPECT_TRUE(surface.visible("LevelAT4"));

    // A run-mode read (step 12) of value 3 for channel 4 selects HOLD, the same value LevelHOLD6
    // writes in the editor tests. Because channel 4 is bound to the level panel, LevelHOLD4 is the
    // button that rises.
    decodeChannel(12, 4, 3);
    EXPECT_EQ(surface.bevel("LevelHOLD4"), Bevel::Raised);
    EXPECT_EQ(surface.color("LevelHOLD4"), rgb(0x000080));

    decode(6, {3});
    EXPECT_FALSE(surface.visible("LevelRUNLb"));
    EXPECT_FALSE(surface.visible("LevelProgPL2"));
    EXPECT_EQ(state.runButtons[0], RunButtons::Operation);
}

// The second selection, 5, matches none of the four run-mode buttons. Every button of channel 2 is
// lowered and greyed, and the value is reported in ErrMessage as "Value = 5".
TEST_F(PanelsAndLevels, SelectionOutsideTheGroupLowersEveryButton) {
    panels().selectButton(ButtonGroup::RunMode, 2, 2);
    EXPECT_EQ(surface.bevel("RUN2"), Bevel::Raised);
    EXPECT_EQ(surface.fontColor("RUN2"), kWhite);
    panels().selectButton(ButtonGroup::RunMode, 2, 5);
    for (const char* name : {"STOP2", "RUN2", "END2", "HOLD2"}) {
        EXPECT_EQ(surface.bevel(name), Bevel::Lowered) << name;
        EXPECT_EQ(surface.color(name), kUnselectedButton) << name;
        EXPECT_EQ(surface.fontColor(name), kSilver) << name;
    }
    EXPECT_EQ(surface.text("ErrMessage"), "Value = 5");
}

// Showing and hiding the status panel both empty the PV texts; hiding also empties SV. PV3 is set
// again before the second call so that the clearing on hide is really checked.
TEST_F(PanelsAndLevels, StatusPanelFollowsTheConnection) {
    surface.setText("PV3", "25.0");
    surface.setText("SV8", "30.0");
    panels().statusPanel(true);
    for (const char* name : {"CH1Out1", "CH8Out2", "LEDPL4", "Out1Lb", "Out2Lb", "LEDLb", "StatusPL2"})
        EXPECT_TRUE(surface.visible(name)) << name;
    EXPECT_EQ(surface.text("PV3"), "");
    surface.setText("PV3", "25.0");
    panels().statusPanel(false);
    for (const char* name : {"CH1Out1", "CH8Out2", "LEDPL1", "LEDPL4", "Out1Lb", "StatusPL2"})
        EXPECT_FALSE(surface.visible(name)) << name;
    EXPECT_EQ(surface.text("PV3"), "");
    EXPECT_EQ(surface.text("SV8"), "");
}

// Channels 5 to 8 and the alarm 2 panel share one place: hiding the one shows the other, and
// showing them again hides ALM2PL.
TEST_F(PanelsAndLevels, ShowChannelsFiveToEightSwapsWithAlarmTwo) {
    panels().showChannels5To8(false);
    for (const char* name : {"StatusPL2", "OPBox2", "LevelBox2", "InputPL2", "CTRLPL2", "ALM1PL2"})
        EXPECT_FALSE(surface.visible(name)) << name;
    EXPECT_TRUE(surface.visible("ALM2PL"));
    panels().showChannels5To8(true);
    EXPECT_TRUE(surface.visible("CTRLPL2"));
    EXPECT_FALSE(surface.visible("ALM2PL"));
}

// Hiding channel 6 removes its control on every panel, while neighbouring channel 5 and channel
// 4's alarm 2 delay stay. Hiding channel 4 then takes ALM2DLY4, so alarm 2 controls go with their
// own channel.
TEST_F(PanelsAndLevels, HideChannelHidesTheWholeRow) {
    panels().hideChannel(6);
    for (const char* name : {"PIDPL6", "Input6", "ALM1Mode6", "ProgPL6", "PID6", "HEAT26", "LEDPL6",
                             "Ch6EnPL", "PSVPL6", "LevelAT6", "Ch6Lb", "CH6Out1", "RangeHi6", "InputSV6",
                             "EvtSet6", "CtrlCh6Lb", "OPCh6Lb", "InputCh6Lb", "ALMCh6Lb"})
        EXPECT_FALSE(surface.visible(name)) << name;
    EXPECT_TRUE(surface.visible("PIDPL5"));
    EXPECT_TRUE(surface.visible("ALM2DLY4"));
    panels().hideChannel(4);
    EXPECT_FALSE(surface.visible("ALM2DLY4"));
}

} // namespace
} // namespace qlx8::device
