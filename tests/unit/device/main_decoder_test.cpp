/*
 * Checks MainDecoder, which turns each polling step's words into what the main form shows. The
 * step number picks which block the eight words are, one per channel. The link state (channel
 * count, programNotFound, alternate cycle and phase, access level) decides how they read. Status
 * steps fill present values, output bars, lamps, CT currents and program displays. Parameter steps
 * fill edit boxes, combos, button groups and panel layout, and store some values in DeviceState.
 * The ProgramDisplay fixture adds the call order a running program needs.
 */
#include "main_window_fixture.h"

#include "device/display_colours.h"

namespace qlx8::device {
namespace {

using StatusDecoding = MainWindowTest;

TEST_F(StatusDecoding, PresentValueErrorCodesBecomeTexts) {
    struct Case {
        std::uint16_t word;
        const char* text;
    } const cases[] = {
        {0x8001, "EEPROM ERR"},
        {0x8002, "No sensor"},
        {0x8004, "OUT ERR"},
        {0x8005, "SENSOR ERR"},
        {0x8006, "CHANNEL DISABLE"},
        {0x8000, "Unknow ERR"},
        {0x8FFF, "Unknow ERR"},
        {0x00FA, "25.0"},
        {0xFFFF, "-0.1"},
        {0x9000, "-2867.2"},
    };
    // 0x8000 and 0x8FFF show the unknown-error text, yet 0x9000 reads as signed tenths: 36864 −
    // 65536 = −28672, shown as −2867.2. 0x00FA is 250, shown as 25.0.
    for (const Case& c : cases) {
        // Step 0 carries present values; each word goes to channel 2 and is read back from PV2.
        decodeChannel(0, 2, c.word);
        EXPECT_EQ(surface.text("PV2"), c.text) << std::hex << c.word;
    }
    // A single error word on channel 2 changes neither the four-channel flag nor the eight-channel
    // count.
    EXPECT_FALSE(link.programNotFound);
    EXPECT_EQ(link.channelCount, 8);
}

TEST_F(StatusDecoding, DetectsTheSmallerModelsFromThePresentValues) {
    struct Case {
        const char* name;
        std::array<std::uint16_t, 8> presentValues;
        int channels;
        std::vector<const char*> hidden;
        std::vector<const char*> shown;
    } const cases[] = {
        {"eight channels", {250, 251, 252, 253, 254, 255, 256, 257}, 8, {}, {"PIDPL8", "Ch8EnPL", "CH8Lb"}},
        {"six channels: 0x8007 in channel 8",
         {250, 251, 252, 253, 254, 255, 0x8006, 0x8007},
         6,
         {"PIDPL7", "PIDPL8", "PSVPL8", "Ch7EnPL", "CH8Lb", "CtrlCh7Lb", "RangeHi8", "CH7Out1"},
         {"PIDPL6", "PSVPL6"}},
        {"four channels: Not found on channels 5 to 8",
         {250, 251, 252, 253, 0x8003, 0x8003, 0x8003, 0x8003},
         4,
         {"CH5Out1", "CH8Out2", "OPBox2", "ALM1PL2"},
         {"PIDPL4", "ALM2PL", "CH4Out1"}},
        {"three channels: Not found and 0x8007 in channel 8",
         {250, 251, 252, 0x8003, 0x8003, 0x8003, 0x8003, 0x8007},
         3,
         {"PIDPL4", "InputSV4", "ALM2Mode4", "ALM2Hi4", "ALM2Lo4", "ALM2DLY4", "CH4Out1", "CH6Out2"},
         {"PIDPL3", "PSVPL4", "Ch4EnPL", "CH4Lb", "ALM2PL", "ALM2Mode3"}},
    };
    // The case names give 0x8003 as Not found. 0x8007 in channel 8 alone gives six channels, Not
    // found on channels 5 to 8 gives four, and both together give three.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds a fresh surface, state and decoder so the previous case's hidden panels
        // and count do not carry over.
        MemorySurface fresh(form);
        DeviceState freshState;
        MainDecoder freshDecoder(fresh, freshState, hooks);
        modbus::LinkState connected;
        connected.channelCount = 8;
        Panels(fresh, freshState, connected).statusPanel(true);
        std::ranges::copy(c.presentValues, words.begin());
        freshDecoder.decode(0, connected, words, 8);
        // The count follows on the next status answer; a parameter answer places the panels.
        freshDecoder.decode(2, connected, words, 8);
        // Step 17 is a parameter step, and the narrowed channelCount is passed so the panels are
        // laid out for it.
        freshDecoder.decode(17, connected, words, connected.channelCount);
        EXPECT_EQ(connected.channelCount, c.channels);
        for (const char* name : c.hidden)
            EXPECT_FALSE(fresh.visible(name)) << name;
        for (const char* name : c.shown)
            EXPECT_TRUE(fresh.visible(name)) << name;
    }
}

TEST_F(StatusDecoding, OutputBarsTakeTheWordsUpToFullScale) {
    words.fill(0);
    words[0] = 1000;
    words[1] = 455;
    words[7] = 0xFFFF; // not a percentage: shown as full scale, not wrapped
    // Both output steps see the same words; 0xFFFF is held at 1000, the bar's full scale, rather
    // than wrapping.
    decoder->decode(2, link, words, 8);
    decoder->decode(3, link, words, 8);
    EXPECT_EQ(surface.position("CH1Out1"), 1000);
    EXPECT_EQ(surface.position("CH2OUT2"), 455);
    EXPECT_EQ(surface.position("CH8Out1"), 1000);
}

TEST_F(StatusDecoding, StatusBitsLightTheLamps) {
    struct Case {
        std::uint16_t bits;
        bool at, out1, out2, alarm1;
    } const cases[] = {
        {0x90, true, false, false, true},
        {0x60, false, true, true, false},
        {0x00, false, false, false, false},
    };
    for (const Case& c : cases) {
        // refreshPass is cleared before each case, so afterwards it shows only whether this decode
        // flipped the autotune lamp.
        link.refreshPass = false;
        const bool lampChanges = state.channel(3).autoTuneLamp != c.at;
        // Step 4 carries each channel's status bits.
        decodeChannel(4, 3, c.bits);
        EXPECT_EQ(state.channel(3).autoTuneLamp, c.at) << std::hex << c.bits;
        EXPECT_EQ(link.refreshPass, lampChanges) << std::hex << c.bits;
        EXPECT_EQ(surface.visible("OUT1LED3"), c.out1) << std::hex << c.bits;
        EXPECT_EQ(surface.visible("OUT2LED3"), c.out2) << std::hex << c.bits;
        EXPECT_EQ(surface.visible("ALMLED3"), c.alarm1) << std::hex << c.bits;
    }
}

TEST_F(StatusDecoding, AutoTuneLampBlinksWithTheTimer) {
    decodeChannel(4, 2, 0x90);
    // blinkLamps takes a tick and a channel count: with autotune on, ATLED2 shows on tick 1 and
    // hides on tick 2, and ATLED1 stays off.
    decoder->blinkLamps(1, 8);
    EXPECT_TRUE(surface.visible("ATLED2"));
    EXPECT_FALSE(surface.visible("ATLED1"));
    decoder->blinkLamps(2, 8);
    EXPECT_FALSE(surface.visible("ATLED2"));
    decoder->blinkLamps(3, 1); // channel 2 is beyond the count: left as it is
    EXPECT_FALSE(surface.visible("ATLED2"));
}

TEST_F(StatusDecoding, AlarmTwoLampOnlyOnFourChannelControllers) {
    // Bit 0x02 lights ALM2LED only once programNotFound is set.
    decodeChannel(4, 1, 0x02);
    EXPECT_FALSE(surface.visible("ALM2LED1"));
    link.programNotFound = true;
    decodeChannel(4, 1, 0x02);
    EXPECT_TRUE(surface.visible("ALM2LED1"));
}

TEST_F(StatusDecoding, AlternateCycleReadsCtCurrents) {
    link.alternateCycle = true;
    // On the alternate cycle, step 4 holds CT currents in tenths instead of status bits: 123 shows
    // 12.3, 5 shows 0.5 and 0xFFFF, signed, −0.1.
    decode(4, {123, 0xFFFF, 0, 5});
    EXPECT_EQ(surface.text("ALM1CT"), "12.3");
    EXPECT_EQ(surface.text("ALM2CT"), "-0.1");
    EXPECT_EQ(surface.text("ALM4CT"), "0.5");
}

// Channel 1 runs a program: PRG control, its run state, then one alternate pass of steps 1 and 5.
class ProgramDisplay : public MainWindowTest {
protected:
    // Run state (step 12) and the PRG control method (step 13, word 3) are set first, because how
    // SV1 reads the pattern and step words at steps 1 and 5 depends on them.
    void runProgram(std::uint16_t runState, ProgramDisplayMode mode) {
        decodeChannel(12, 1, runState);
        decodeChannel(13, 1, 3); // PRG
        state.channel(1).programDisplayMode = mode;
        link.alternateCycle = true;
        link.alternatePhase = 0;
        decodeChannel(1, 1, 2); // pattern
        decodeChannel(5, 1, 3); // step
    }
};

TEST_F(ProgramDisplay, PatternAndStepByRunState) {
    struct Case {
        std::uint16_t runState;
        const char* text;
    } const cases[] = {
        {5, "STOP-23"}, {2, "END-23"}, {3, "HOLD-23"}, {1, " 2 - 03"}, {0, " 2 - 03"},
    };
    // Stop, end and hold show the pattern 2 and step 3 run together as "23" after the state. Run
    // states 1 and 0 show " 2 - 03".
    for (const Case& c : cases) {
        runProgram(c.runState, ProgramDisplayMode::PatternStep);
        EXPECT_EQ(surface.text("SV1"), c.text) << c.runState;
    }
}

TEST_F(ProgramDisplay, RunStateFiveHighlightsStop) {
    runProgram(5, ProgramDisplayMode::PatternStep);
    EXPECT_EQ(surface.bevel("STOP1"), Bevel::Raised);
    EXPECT_EQ(surface.color("STOP1"), rgb(0x008000));
    EXPECT_EQ(surface.bevel("RUN1"), Bevel::Lowered);
    EXPECT_EQ(state.channel(1).runState, 5);
}

TEST_F(ProgramDisplay, TimeLeftAndProgramSetValue) {
    runProgram(1, ProgramDisplayMode::TimeLeft);
    // Phase 2 carries time left: 7530 seconds gives 30 (7530 mod 60), and 125 minutes gives 2
    // hours 5 minutes, hence 2:05:30.
    link.alternatePhase = 2;
    decodeChannel(1, 1, 7530); // remaining seconds
    decodeChannel(5, 1, 125);  // remaining minutes
    EXPECT_EQ(surface.text("SV1"), "2:05:30");

    // In SetValue mode, phase 1 gives the program's set value: 0xFFFB is −5 tenths, shown as −0.5.
    state.channel(1).programDisplayMode = ProgramDisplayMode::SetValue;
    link.alternatePhase = 1;
    decodeChannel(1, 1, 0xFFFB);
    link.accessLevel = 2; // above level 0 the second pass reads set values, not the unit
    decodeChannel(5, 1, 0);
    EXPECT_EQ(surface.text("SV1"), "-0.5");
}

TEST_F(ProgramDisplay, PlainSetValuesSkipProgramChannels) {
    runProgram(1, ProgramDisplayMode::PatternStep);
    link.alternateCycle = false;
    words.fill(0);
    words[0] = 500;
    words[1] = 600;
    // Without the alternate cycle, step 1 holds plain set values. Channel 1 runs a program and
    // keeps its pattern and step, while channel 2 shows 600 as 60.0.
    decoder->decode(1, link, words, 8);
    EXPECT_EQ(surface.text("SV1"), " 2 - 03");
    EXPECT_EQ(surface.text("SV2"), "60.0");
}

TEST_F(StatusDecoding, TemperatureUnitOnTheSecondAlternatePassAtLevelZero) {
    link.alternateCycle = true;
    link.alternatePhase = 1;
    // At level 0, step 5 of the second alternate pass carries the unit: 0 lights DEGF blue and 1
    // lights DEGC, greying the other.
    decode(5, {0});
    EXPECT_EQ(surface.color("DEGF"), kBlue);
    EXPECT_EQ(surface.color("DEGC"), kGrey);
    decode(5, {1});
    EXPECT_EQ(surface.color("DEGC"), kBlue);
    EXPECT_EQ(surface.color("DEGF"), kGrey);
}

using ParameterDecoding = MainWindowTest;

TEST_F(ParameterDecoding, EditBoxesShowTheirBlocks) {
    struct Case {
        int step;
        std::uint16_t word;
        std::vector<const char*> fields;
        const char* text;
    } const cases[] = {
        {17, 13000, {"RangeHi5"}, "1300.0"},
        {18, 0xFF83, {"RangeLo5"}, "-12.5"},
        {21, 240, {"TI5"}, "240"},
        {29, 15, {"DEAD5", "ON_OFF_DEAD5"}, "1.5"},
        {30, 150, {"COEFF5"}, "1.50"},
        {39, 1000, {"Out15"}, "100.0"},
        {42, 2500, {"InputSV5", "LevelInputSV5"}, "250.0"},
        {45, 7, {"Prop5"}, "7"},
        {47, 3, {"EvtSet5"}, "3"},
        {38, 30, {"ALM1DLY5"}, "30"},
    };
    // Each step fills the channel's field at its block's decimals. 13000 at one decimal is 1300.0,
    // 150 at two decimals is 1.50, and TI shows 240 as it is. Some steps fill two boxes with the
    // same text.
    for (const Case& c : cases) {
        decodeChannel(c.step, 5, c.word);
        for (const char* field : c.fields)
            EXPECT_EQ(surface.text(field), c.text) << "step " << c.step << " " << field;
    }
}

TEST_F(ParameterDecoding, ComboSelectionsAndOutOfListWords) {
    decodeChannel(16, 2, 12);
    EXPECT_EQ(surface.itemIndex("Input2"), 12);
    // A word past the combo's list clears the selection to −1 rather than picking an item.
    decodeChannel(16, 2, 99);
    EXPECT_EQ(surface.itemIndex("Input2"), -1);
}

TEST_F(ParameterDecoding, ControlMethodLaysOutTheChannel) {
    struct Case {
        const char* method;
        std::uint16_t word;
        bool pid, cycle, output, hyst, program;
    } const cases[] = {
        {"PID", 0, true, true, false, false, false},
        {"ONF", 1, false, false, false, true, false},
        {"MAN", 2, false, true, true, false, false},
        {"PRG", 3, true, true, false, false, true},
    };
    // Words 0 to 3 (PID, ONF, MAN, PRG) each raise their own button and show only that method's
    // panels. PRG swaps the input set-value boxes for the program-display ones and marks the
    // channel's program display.
    for (const Case& c : cases) {
        decodeChannel(13, 3, c.word);
        EXPECT_EQ(surface.visible("PIDPL3"), c.pid) << c.method;
        EXPECT_EQ(surface.visible("CycleTimePL3"), c.cycle) << c.method;
        EXPECT_EQ(surface.visible("OutputPL3"), c.output) << c.method;
        EXPECT_EQ(surface.visible("AnalogTunePL3"), c.output) << c.method;
        EXPECT_EQ(surface.visible("HystPL3"), c.hyst) << c.method;
        for (const char* name : {"StartRampPL3", "ProgDispSV3", "LevelProgDispSV3"})
            EXPECT_EQ(surface.visible(name), c.program) << c.method << " " << name;
        for (const char* name : {"InputSV3", "LevelInputSV3"})
            EXPECT_EQ(surface.visible(name), !c.program) << c.method << " " << name;
        EXPECT_EQ(state.channel(3).programDisplay, c.program) << c.method;
        EXPECT_EQ(surface.bevel(std::string(c.method) + "3"), Bevel::Raised) << c.method;
    }
}

TEST_F(ParameterDecoding, OutputTwoAlarmHidesItsBarOnlyOnEightChannels) {
    panels().statusPanel(true);
    // Step 15 word 2 makes output 2 an alarm: without programNotFound its bar is hidden and ALM2
    // coloured, and with the flag the bar stays shown.
    decodeChannel(15, 2, 2);
    EXPECT_FALSE(surface.visible("CH2OUT2"));
    EXPECT_EQ(surface.color("ALM2"), rgb(0xFF6020));

    panels().statusPanel(true);
    link.programNotFound = true;
    decodeChannel(15, 2, 2);
    EXPECT_TRUE(surface.visible("CH2OUT2"));
}

TEST_F(ParameterDecoding, OutputModeNoneLeavesNoButtonRaised) {
    // Word 3 matches none of the three buttons, so all stay lowered, while the group's stored
    // selection reads 4.
    decodeChannel(14, 4, 3);
    for (const char* name : {"HEAT4", "COOL4", "LIN4"})
        EXPECT_EQ(surface.bevel(name), Bevel::Lowered) << name;
    EXPECT_EQ(state.selection(ButtonGroup::Output1Mode, 4), 4);
}

TEST_F(ParameterDecoding, CtAlarmShowsTheCtPanelAndLimits) {
    // Step 35 carries alarm 1 modes: channels whose word is 13 show a CT panel (CTPL1, CTPL4), and
    // mode 0 on channel 2 does not.
    words = {13, 0, 13, 13, 1, 2, 3, 4};
    decoder->decode(35, link, words, 8);
    EXPECT_TRUE(surface.visible("CTPL1"));
    EXPECT_FALSE(surface.visible("CTPL2"));
    EXPECT_TRUE(surface.visible("CTPL4"));
    EXPECT_EQ(surface.itemIndex("ALM1Mode3"), 13);

    // Step 36 gives high limits: a CT channel shows 55 as 5.5 in both its CT box and its own high
    // box, while alarm 2 boxes stay empty.
    decode(36, {55, 66, 77, 88, 11, 22, 33, 44});
    EXPECT_EQ(surface.text("ALM1CTHi"), "5.5");
    EXPECT_EQ(surface.text("ALM2CTHi"), "");
    EXPECT_EQ(surface.text("ALM1Hi1"), "5.5");
    EXPECT_EQ(surface.text("ALM2Hi1"), ""); // alarm 2 only on four channels

    // A three-channel controller has no CT on channel 4.
    link.channelCount = 3;
    decoder->decode(35, link, words, 8);
    EXPECT_FALSE(surface.visible("CTPL4"));
    EXPECT_FALSE(state.ctAlarm[3]);
}

TEST_F(ParameterDecoding, FourChannelControllersShowAlarmTwoFromTheUpperEntries) {
    link.programNotFound = true;
    link.channelCount = 4;
    // With the four-channel flag the upper four words are alarm 2. In step 35 word 7 is channel
    // 3's mode, and in step 37 the eighth word (80) is channel 4's low limit, 8.0. In step 38 the
    // fifth word is channel 1's delay.
    decode(35, {1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(surface.itemIndex("ALM2Mode3"), 7);
    decode(37, {10, 20, 30, 40, 50, 60, 70, 80});
    EXPECT_EQ(surface.text("ALM2Lo4"), "8.0");
    decode(38, {1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(surface.text("ALM2DLY1"), "5");
    EXPECT_TRUE(surface.visible("ALM2PL"));
    EXPECT_FALSE(surface.visible("ALM1PL2"));
}

TEST_F(ParameterDecoding, AutoTuneStateColoursBothButtons) {
    // Step 41 stores the autotune state and colours both the AT button and its level-panel twin: 1
    // gives green with white text, 0 grey with silver.
    decodeChannel(41, 6, 1);
    EXPECT_EQ(state.channel(6).autoTuneState, 1);
    EXPECT_EQ(surface.color("AT6"), kGreen);
    EXPECT_EQ(surface.fontColor("LevelAT6"), kWhite);
    decodeChannel(41, 6, 0);
    EXPECT_EQ(surface.color("LevelAT6"), kGrey);
    EXPECT_EQ(surface.fontColor("AT6"), kSilver);
}

TEST_F(ParameterDecoding, AutoSyncIsReportedWhenItChanges) {
    decode(46, {1});
    decode(46, {1});
    decode(46, {0});
    decode(46, {7}); // neither on nor off: stored, not shown
    // Only changes between on and off are reported, so the repeated 1 adds nothing.
    EXPECT_EQ(autoSyncReads, (std::vector<bool>{true, false}));
}

TEST_F(ParameterDecoding, DisableMaskColoursTheChannelSwitches) {
    // Set mask bits grey a channel's switch: 0x05 has bits 0 and 2, so channels 1 and 3 are grey
    // and channel 2 green.
    decode(48, {0x05});
    EXPECT_EQ(state.disableMask, 0x05);
    EXPECT_EQ(surface.color("Ch1EnPL"), kGrey);
    EXPECT_EQ(surface.fontColor("Ch1EnPL"), kSilver);
    EXPECT_EQ(surface.color("Ch2EnPL"), kGreen);
    EXPECT_EQ(surface.color("Ch3EnPL"), kGrey);
}

TEST_F(ParameterDecoding, StepsOfOtherWindowsChangeNothing) {
    // Steps outside the main window's blocks, including a negative and a large one, must leave the
    // form untouched.
    for (const int step : {7, 11, 49, 61, 62, 80, 81, -1, 200}) {
        decode(step, {1, 2, 3, 4, 5, 6, 7, 8});
    }
    EXPECT_EQ(surface.text("PV1"), "");
    EXPECT_EQ(surface.text("RangeHi1"), "");
}

} // namespace
} // namespace qlx8::device
