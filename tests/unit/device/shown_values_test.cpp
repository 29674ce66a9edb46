#include "main_window_fixture.h"

#include "device/display_colours.h"
#include "device/shown_values.h"

#include <set>

namespace qlx8::device {
namespace {

class ShownValuesTest : public MainWindowTest {
protected:
    // A controller that has been read: values in every kind of control.
    void readController() {
        decode(0, {250, 251, 252, 253, 254, 255, 256, 257});
        decode(1, {300, 301, 302, 303, 304, 305, 306, 307});
        decode(2, {500, 500, 500, 500, 500, 500, 500, 500});
        decode(4, {0xF0, 0, 0, 0, 0, 0, 0, 0});
        decode(12, {1, 0, 0, 0, 0, 0, 0, 0});
        decode(16, {3, 0, 0, 0, 0, 0, 0, 0});
        decode(20, {125, 0, 0, 0, 0, 0, 0, 0});
        decode(41, {1, 0, 0, 0, 0, 0, 0, 0});
        decode(48, {0});
    }

    ShownValues values{surface, state};
};

// Every control of the main window that edits the controller shows its value, and so is
// shown as not current when it is not; the list names only controls the window has.
TEST_F(ShownValuesTest, EveryControlThatEditsTheControllerIsAValueControl) {
    std::set<std::string> listed;
    for (const ValueControl& control : valueControls()) {
        EXPECT_TRUE(surface.has(control.name)) << control.name;
        listed.insert(controlKey(control.name));
    }
    // The program display mode is the user's choice of what to show, not the controller's.
    for (const ControlSpec& spec : form.controls) {
        if (!spec.handler.empty() && spec.handler != "ProgDispSV2Change") {
            EXPECT_TRUE(listed.contains(controlKey(spec.name))) << spec.name << " (" << spec.handler << ")";
        }
    }
}

// Values not current keep what they show, readable, and come back one by one as each is read.
TEST_F(ShownValuesTest, EachReadMakesItsValuesCurrentAgain) {
    const struct {
        const char* name;
        int step;
        bool alternate;
        std::vector<const char*> current;
    } cases[] = {
        {"present values", 0, false, {"PV1", "PV8"}},
        {"set values", 1, false, {"SV1", "SV8"}},
        {"output 1 bars", 2, false, {"CH1Out1", "CH8Out1"}},
        {"status lamps", 4, false, {"ATLED1", "OUT1LED1", "OUT2LED8", "ALMLED4"}},
        {"CT currents", 4, true, {"ALM1CT", "ALM4CT"}},
        {"temperature unit", 5, true, {"DEGC", "DEGF"}},
        {"run modes", 12, false, {"STOP1", "RUN1", "END1", "HOLD8"}},
        {"control methods", 13, false, {"PID1", "PRG8"}},
        {"input types", 16, false, {"Input1", "Input8"}},
        {"proportional band", 20, false, {"PB1", "PB8"}},
        {"dead band", 29, false, {"DEAD1", "ON_OFF_DEAD1"}},
        {"alarm modes", 35, false, {"ALM1Mode1", "ALM1Mode8"}},
        {"alarm highs", 36, false, {"ALM1Hi1"}},
        {"auto-tune", 41, false, {"AT1", "LevelAT1"}},
        {"set value boxes", 42, false, {"InputSV1", "LevelInputSV1"}},
        {"channel switches", 48, false, {"Ch1EnPL", "Ch8EnPL"}},
    };
    const std::vector<const char*> others = {"PV1",    "CH1Out1", "OUT1LED1", "RUN1",
                                             "Input1", "PB1",     "Ch1EnPL"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        readController();
        values.markNotCurrent();
        const std::string pv1 = surface.text("PV1");
        link.alternateCycle = c.alternate;
        link.alternatePhase = 1;
        words.fill(1);
        decoder->decode(c.step, link, words, 8);
        for (const char* name : c.current)
            EXPECT_TRUE(surface.enabled(name)) << name;
        for (const char* name : others) {
            if (std::ranges::find(c.current, std::string_view(name)) == c.current.end()) {
                EXPECT_FALSE(surface.enabled(name)) << name << " was not read";
            }
        }
        if (c.step != 0) {
            EXPECT_EQ(surface.text("PV1"), pv1) << "a value not current keeps what it shows";
        }
    }
}

TEST_F(ShownValuesTest, ValuesNotCurrentStayReadable) {
    readController();
    values.markNotCurrent();
    EXPECT_EQ(surface.text("PV1"), "25.0");
    EXPECT_EQ(surface.text("PB1"), "12.5");
    EXPECT_EQ(surface.itemIndex("Input1"), 3);
    EXPECT_EQ(surface.position("CH1Out1"), 500);
    EXPECT_TRUE(surface.visible("OUT1LED1"));
    EXPECT_EQ(surface.bevel("RUN1"), Bevel::Raised);
    EXPECT_EQ(surface.color("AT1"), kGreen);
    for (const ValueControl& control : valueControls())
        EXPECT_FALSE(surface.enabled(control.name)) << control.name;
}

// A new link shows nothing of the last one: every kind of value is emptied, Esc brings back
// nothing read before, a refused mark goes, and nothing is current until read.
TEST_F(ShownValuesTest, ClearingEmptiesEveryKindOfValue) {
    readController();
    surface.setText("Version", "2.20");
    surface.typeText("PB2", "x");
    editor->RangeHi1KeyPress("PB2", tagOf("PB2"));
    ASSERT_EQ(surface.color("PB2"), kRefusedEntry);

    values.clear();
    for (const char* text : {"PV1", "SV1", "PB1", "Version"})
        EXPECT_EQ(surface.text(text), "") << text;
    EXPECT_EQ(surface.position("CH1Out1"), 0);
    EXPECT_FALSE(surface.visible("OUT1LED1"));
    EXPECT_EQ(surface.itemIndex("Input1"), -1);
    EXPECT_EQ(surface.bevel("RUN1"), Bevel::Lowered);
    EXPECT_EQ(surface.color("RUN1"), kUnselectedButton);
    for (const char* button : {"AT1", "Ch1EnPL", "DEGC"})
        EXPECT_EQ(surface.color(button), kUnselectedButton) << button;
    EXPECT_EQ(surface.color("PB2"), kWhite);
    editor->cancelEntry("PB1");
    EXPECT_EQ(surface.text("PB1"), "") << "Esc put back a value of the last link";
    for (const ValueControl& control : valueControls())
        EXPECT_FALSE(surface.enabled(control.name)) << control.name;

    decoder->blinkLamps(1, 8);
    EXPECT_FALSE(surface.visible("ATLED1")) << "the last link's auto-tune lamp blinks";
}

// An auto-tune lamp not current stands still rather than blink as if the channel tuned now.
TEST_F(ShownValuesTest, AnAutoTuneLampNotCurrentStandsStill) {
    decodeChannel(4, 2, 0x90);
    decoder->blinkLamps(1, 8);
    ASSERT_TRUE(surface.visible("ATLED2"));
    values.markNotCurrent();
    decoder->blinkLamps(2, 8);
    EXPECT_TRUE(surface.visible("ATLED2"));
    decodeChannel(4, 2, 0x90);
    decoder->blinkLamps(2, 8);
    EXPECT_FALSE(surface.visible("ATLED2")) << "read again, it blinks again";
}

} // namespace
} // namespace qlx8::device
