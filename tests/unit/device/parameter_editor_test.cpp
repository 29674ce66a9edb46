/*
 * Tests the parameter editor's handling of Enter, Esc, combo changes and button clicks, using the
 * fixture's surface, state, link and hooks. Every handler finds its register from the control's
 * tag on the main form; tagOf looks that tag up by control name. queuedWrites empties the link's
 * write queue, so each check sees only the writes queued since the last call. Refused entries
 * reach the test through the entryRefused hook, which the fixture records in `refusals`. Reads are
 * simulated with decode and decodeChannel, to show how values read from the controller interact
 * with typing, refused marks and Esc.
 */
#include "main_window_fixture.h"

#include "device/display_colours.h"

#include <functional>

namespace qlx8::device {
namespace {

using ParameterEditing = MainWindowTest;

// Text is parsed, scaled by the register's decimals and queued as a 16-bit two's-complement word;
// surplus decimals are truncated. For example, "-12.5" with one decimal becomes -125, queued as
// 0xFF83. "1.239" with two decimals becomes 123. "-3276.8" becomes -32768, queued as 0x8000.
// "-999.9" becomes -9999, queued as 0xD8F1. ALM2Hi3 on a four-channel controller uses alarm entry
// 7, so 0x1080 + 6 gives 0x1086.
TEST_F(ParameterEditing, EnterWritesTheParsedValueToTheFieldsRegister) {
    struct Case {
        const char* name;
        const char* box;
        const char* text;
        bool fourChannels;
        Write write;
    } const cases[] = {
        {"negative with leading blanks", "RangeLo1", "  -12.5", false, {0x1018, 0xFF83}},
        {"surplus decimals dropped", "COEFF2", "1.239", false, {0x1051, 123}},
        {"no decimals", "TI8", "60", false, {0x1037, 60}},
        {"alarm 2 of channel 3 on four channels", "ALM2Hi3", "5", true, {0x1086, 50}},
        {"CT limit is alarm 1's register", "ALM2CTLo", "1.5", false, {0x1089, 15}},
        {"set value on the level panel", "LevelInputSV4", "100", false, {0x100B, 1000}},
        {"on/off dead band", "ON_OFF_DEAD7", ".5", false, {0x105E, 5}},
        {"alarm delay", "ALM1DLY3", "12", false, {0x1992, 12}},
        {"lowest one-decimal value", "RangeLo2", "-3276.8", false, {0x1019, 0x8000}},
        {"-999.9 is a value, not a failure", "RangeLo3", "-999.9", false, {0x101A, 0xD8F1}},
    };
    for (const Case& c : cases) {
        // Every case assigns link.programNotFound from its own fourChannels flag, so no case
        // inherits the setting of the one before.
        link.programNotFound = c.fourChannels;
        surface.setText(c.box, c.text);
        // RangeHi1KeyPress is the Enter handler for every edit box; it receives both the box name
        // and its tag.
        editor->RangeHi1KeyPress(c.box, tagOf(c.box));
        EXPECT_EQ(queuedWrites(), std::vector<Write>{c.write}) << c.name;
        EXPECT_TRUE(link.writePending) << c.name;
    }
    EXPECT_TRUE(refusals.empty());
}

// A refused entry queues nothing, keeps the typed text, colours the box kRefusedEntry and reports
// one reason. Word limits follow from the decimals: one decimal spans -3276.8 to 3276.7 and two
// span -327.68 to 327.67. Empty text and a lone sign count as not a number.
TEST_F(ParameterEditing, RefusedEntryIsMarkedAndExplained) {
    struct Case {
        const char* name;
        const char* box;
        const char* text;
        const char* reason;
    } const cases[] = {
        {"beyond a one-decimal word", "RangeHi1", "7000.0",
         "Range high of channel 1: \"7000.0\" is outside -3276.8 to 3276.7"},
        {"beyond a two-decimal word", "COEFF1", "400",
         "P coefficient of channel 1: \"400\" is outside -327.68 to 327.67"},
        {"letters", "PB1", "1a", "Proportional band of channel 1: \"1a\" is not a number"},
        {"empty", "TD1", "", "Derivative time of channel 1: \"\" is not a number"},
        {"only a sign", "TI1", "-", "Integral time of channel 1: \"-\" is not a number"},
    };
    for (const Case& c : cases) {
        // Cleared on each pass so that exactly one reason is expected per case.
        refusals.clear();
        surface.setText(c.box, c.text);
        editor->RangeHi1KeyPress(c.box, tagOf(c.box));
        EXPECT_TRUE(queuedWrites().empty()) << c.name;
        EXPECT_EQ(surface.color(c.box), kRefusedEntry) << c.name;
        EXPECT_EQ(surface.text(c.box), c.text) << c.name;
        EXPECT_EQ(refusals, std::vector<std::string>{c.reason}) << c.name;
    }
}

// A refused mark goes with a valid Enter in the same box or with the next read of its value. Here
// step 17 brings channel 2's range high as 13000, shown as "1300.0" with one decimal, and empties
// state.refusedEntries.
TEST_F(ParameterEditing, MarkGoesWithAValidEntryOrTheNextRead) {
    surface.setText("RangeHi1", "7000.0");
    editor->RangeHi1KeyPress("RangeHi1", tagOf("RangeHi1"));
    surface.setText("RangeHi1", "700.0");
    editor->RangeHi1KeyPress("RangeHi1", tagOf("RangeHi1"));
    EXPECT_EQ(surface.color("RangeHi1"), kWhite);

    surface.setText("RangeHi2", "x");
    editor->RangeHi1KeyPress("RangeHi2", tagOf("RangeHi2"));
    decodeChannel(17, 2, 13000);
    EXPECT_EQ(surface.text("RangeHi2"), "1300.0");
    EXPECT_EQ(surface.color("RangeHi2"), kWhite);
    EXPECT_TRUE(state.refusedEntries.empty());
}

// Esc restores the text last read, not the text typed. RangeHi3 gets "0.0" because decodeChannel
// filled the other channels with 0. ALM1CTHi was never read, so it goes back to empty.
TEST_F(ParameterEditing, EscPutsBackTheValueLastReadAndDropsTheMark) {
    decodeChannel(17, 2, 13000);
    const struct {
        const char* box;
        const char* read; // what the box showed from the controller
    } cases[] = {{"RangeHi2", "1300.0"}, {"RangeHi3", "0.0"}, {"ALM1CTHi", ""}};
    for (const auto& c : cases) {
        surface.setText(c.box, "9999.9");
        editor->RangeHi1KeyPress(c.box, tagOf(c.box));
        ASSERT_EQ(surface.color(c.box), kRefusedEntry) << c.box;
        editor->cancelEntry(c.box);
        EXPECT_EQ(surface.text(c.box), c.read) << c.box;
        EXPECT_EQ(surface.color(c.box), kWhite) << c.box;
    }
    EXPECT_TRUE(state.refusedEntries.empty());
    EXPECT_TRUE(queuedWrites().empty());
}

// A read that comes while the user types must not change the text under the cursor: a digit
// typed after it would join the value read and write a number nobody entered.
TEST_F(ParameterEditing, ReadsLeaveABoxAloneWhileTheUserTypesInIt) {
    const struct {
        const char* name;
        std::function<void()> after; // what the user does once "12" is typed
        const char* shown;           // after the next read of 1300.0
    } cases[] = {
        {"still typing", [] {}, "12"},
        {"Enter", [this] { editor->RangeHi1KeyPress("RangeHi2", tagOf("RangeHi2")); }, "1300.0"},
        {"Esc", [this] { editor->cancelEntry("RangeHi2"); }, "1300.0"},
    };
    // Each case reads 1300.0, types "12" and reads again, and the typed text must survive. Only
    // after Enter or Esc does the next read show 1300.0 again. The queuedWrites call at the end
    // discards Enter's write, so the next case starts with an empty queue.
    for (const auto& c : cases) {
        decodeChannel(17, 2, 13000);
        surface.typeText("RangeHi2", "12");
        decodeChannel(17, 2, 13000);
        EXPECT_EQ(surface.text("RangeHi2"), "12") << c.name;
        c.after();
        decodeChannel(17, 2, 13000);
        EXPECT_EQ(surface.text("RangeHi2"), c.shown) << c.name;
        queuedWrites();
    }
    // A read that arrives while the user is typing is not shown, but it is still remembered. Esc
    // therefore restores 1250.0 rather than the 1300.0 read earlier.
    surface.typeText("RangeHi2", "12");
    decodeChannel(17, 2, 12500);
    editor->cancelEntry("RangeHi2");
    EXPECT_EQ(surface.text("RangeHi2"), "1250.0") << "Esc puts back the value read while typing";
}

// A combo queues its selected item index as the value; the register follows from the tag, e.g.
// Input3 is 0x10A0 + 2. Index -1, meaning no item chosen, queues nothing.
TEST_F(ParameterEditing, CombosWriteTheirItemIndex) {
    struct Case {
        const char* combo;
        int index;
        Write write;
    } const cases[] = {
        {"Input3", 11, {0x10A2, 11}},
        {"ALM1Mode8", 2, {0x10C7, 2}},
        {"ALM2Mode1", 13, {0x10C4, 13}},
    };
    for (const Case& c : cases) {
        editor->Input1Change(tagOf(c.combo), c.index);
        EXPECT_EQ(queuedWrites(), std::vector<Write>{c.write}) << c.combo;
    }
    editor->Input1Change(tagOf("Input3"), -1); // no item chosen
    EXPECT_TRUE(queuedWrites().empty());
}

// A button queues its position in its group as the value, e.g. HOLD writes 3 and RUN writes 1. The
// clicked button is also lit at once, as PRG8 shows with its raised bevel and colour 0x808000.
TEST_F(ParameterEditing, ButtonsWriteTheirSelection) {
    struct Case {
        const char* button;
        Write write;
    } const cases[] = {
        {"LevelHOLD6", {0x10DD, 3}}, {"RUN1", {0x10D8, 1}},   {"PRG8", {0x10BF, 3}},
        {"LIN2", {0x10A9, 2}},       {"COOL27", {0x10B6, 1}},
    };
    for (const Case& c : cases) {
        editor->RUN1Click(tagOf(c.button));
        EXPECT_EQ(queuedWrites(), std::vector<Write>{c.write}) << c.button;
    }
    EXPECT_EQ(surface.bevel("PRG8"), Bevel::Raised);
    EXPECT_EQ(surface.color("PRG8"), rgb(0x808000));
}

// Step 15 reads channel 5's output 2 mode as 1, which is COOL. Clicking the lit COOL25 writes 3 to
// 0x10B4 instead of 1, and lowers all three output-mode buttons.
TEST_F(ParameterEditing, ClickingTheSelectedOutputModeChoosesNone) {
    decodeChannel(15, 5, 1); // output 2 of channel 5 is COOL
    editor->RUN1Click(tagOf("COOL25"));
    EXPECT_EQ(queuedWrites(), oneWrite(0x10B4, 3));
    for (const char* name : {"HEAT25", "COOL25", "ALM5"})
        EXPECT_EQ(surface.bevel(name), Bevel::Lowered) << name;

    // Run modes have no "none": clicking the lit button writes it again.
    decodeChannel(12, 5, 1);
    editor->RUN1Click(tagOf("RUN5"));
    EXPECT_EQ(queuedWrites(), oneWrite(0x10DC, 1));
}

// Start or stop is chosen from the auto-tune state last read, not from the lamp a click has lit. A
// second click before any read therefore writes 1 again, and only after step 41 reads 1 for
// channel 4 does a click write 0. AT4 and LevelAT4 share register 0x10E3.
TEST_F(ParameterEditing, AutoTuneStartsOrStopsByTheLastRead) {
    editor->AT1Click(tagOf("AT4"));
    EXPECT_EQ(queuedWrites(), oneWrite(0x10E3, 1));
    EXPECT_TRUE(state.channel(4).autoTuneLamp);
    EXPECT_EQ(surface.color("LevelAT4"), kGreen);

    editor->AT1Click(tagOf("LevelAT4")); // not read yet: starts again
    EXPECT_EQ(queuedWrites(), oneWrite(0x10E3, 1));

    decodeChannel(41, 4, 1);
    editor->AT1Click(tagOf("AT4"));
    EXPECT_EQ(queuedWrites(), oneWrite(0x10E3, 0));
    EXPECT_FALSE(state.channel(4).autoTuneLamp);
    EXPECT_EQ(surface.color("AT4"), kGrey);
    EXPECT_EQ(surface.fontColor("AT4"), kSilver);
}

// The program display mode is stored in state and mirrored to the ProgDispSV2 combo; it is never
// written to the controller. Index 7 is not a known mode and leaves TimeLeft as it was.
TEST_F(ParameterEditing, ProgramDisplayModeIsKeptNotWritten) {
    editor->ProgDispSV2Change(tagOf("LevelProgDispSV2"), 2);
    EXPECT_EQ(state.channel(2).programDisplayMode, ProgramDisplayMode::TimeLeft);
    EXPECT_EQ(surface.itemIndex("ProgDispSV2"), 2);
    editor->ProgDispSV2Change(tagOf("ProgDispSV2"), 7);
    EXPECT_EQ(state.channel(2).programDisplayMode, ProgramDisplayMode::TimeLeft);
    EXPECT_TRUE(queuedWrites().empty());
}

// Step 48 reads the disable mask 0x81. Each switch toggles its channel's bit and writes the whole
// mask: channel 3 sets bit 2, giving 0x85 and a grey switch. Channel 8 then clears bit 7, giving
// 0x05 and a green switch.
TEST_F(ParameterEditing, ChannelSwitchTogglesTheMaskAtLevelZero) {
    decode(48, {0x81});
    editor->Ch1EnPLClick(tagOf("Ch3EnPL"));
    EXPECT_EQ(queuedWrites(), oneWrite(0x10F6, 0x85));
    EXPECT_EQ(surface.color("Ch3EnPL"), kGrey);
    editor->Ch1EnPLClick(tagOf("Ch8EnPL"));
    EXPECT_EQ(queuedWrites(), oneWrite(0x10F6, 0x05));
    EXPECT_EQ(surface.color("Ch8EnPL"), kGreen);
    EXPECT_EQ(surface.fontColor("Ch8EnPL"), kWhite);
}

// Once level 1 is read, channel switch and temperature unit clicks do nothing: no write, no
// pending flag, and the disable mask stays 0.
TEST_F(ParameterEditing, SwitchesAndUnitsIgnoreClicksAboveLevelZero) {
    decode(6, {1});
    editor->Ch1EnPLClick(tagOf("Ch3EnPL"));
    editor->DEGCClick(tagOf("DEGF"));
    EXPECT_TRUE(queuedWrites().empty());
    EXPECT_FALSE(link.writePending);
    EXPECT_EQ(state.disableMask, 0);
}

TEST_F(ParameterEditing, TemperatureUnit) {
    editor->DEGCClick(tagOf("DEGF"));
    EXPECT_EQ(queuedWrites(), oneWrite(0x10F0, 0));
    EXPECT_EQ(surface.color("DEGF"), kBlue);
    EXPECT_EQ(surface.color("DEGC"), kGrey);
    editor->DEGCClick(tagOf("DEGC"));
    EXPECT_EQ(queuedWrites(), oneWrite(0x10F0, 1));
}

// None of these tags decodes to a writable target for its handler, so none of the six handlers
// queues anything. DEGCClick is given tag + 2.
TEST_F(ParameterEditing, ControlsWithoutAnEditTagAreIgnored) {
    for (const int tag : {-5, 9, 300, 265, 1000}) {
        editor->RangeHi1KeyPress("RangeHi1", tag);
        editor->Input1Change(tag, 1);
        editor->RUN1Click(tag);
        editor->AT1Click(tag);
        editor->Ch1EnPLClick(tag);
        editor->DEGCClick(tag + 2);
    }
    EXPECT_TRUE(queuedWrites().empty());
}

} // namespace
} // namespace qlx8::device
