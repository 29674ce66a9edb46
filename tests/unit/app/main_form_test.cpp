/*
 * Checks the layout and the start state of the main window and the Comm. setup dialog, with no
 * link at all. placeControls turns each control's parent-relative geometry into window
 * coordinates. It fails the test on duplicates, on parents not yet seen, or on controls outside
 * their parent or the window. The overlap test then compares only visible siblings. The other
 * tests pin tags, edit box lengths, panel captions and visibility, and the dialog's default
 * choices.
 */
#include "app/com_protocol_form.h"
#include "device/control_surface.h"
#include "device/main_form.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

namespace qlx8::app {
namespace {

using device::ControlKind;
using device::ControlSpec;
using device::FormDescription;
using device::Rect;

// One placed control: its description, its rectangle in window coordinates, and whether it is
// visible at start.
struct Placed {
    const ControlSpec* spec;
    Rect absolute;
    bool shown; // it and all its parents visible at start
};

// Every control with its place in window coordinates; parents must come before children.
std::map<std::string, Placed> placeControls(const FormDescription& form) {
    std::map<std::string, Placed> placed;
    for (const ControlSpec& spec : form.controls) {
        const std::string key = device::controlKey(spec.name);
        // Duplicates are found by controlKey, not raw name, so two names with the same key count
        // as one control.
        EXPECT_FALSE(placed.contains(key)) << "duplicate " << spec.name;
        Rect absolute = spec.geometry;
        bool shown = spec.visible;
        if (!spec.parent.empty()) {
            const auto parent = placed.find(device::controlKey(spec.parent));
            // Only parents already in the map are found, so the description's order matters. A
            // child whose parent comes later is reported and left unplaced.
            if (parent == placed.end()) {
                ADD_FAILURE() << spec.name << ": parent " << spec.parent << " not defined before it";
                continue;
            }
            const Rect& outer = parent->second.absolute;
            // The child must fit inside the parent's width and height, measured from the parent's
            // own origin.
            EXPECT_TRUE(spec.geometry.left >= 0 && spec.geometry.top >= 0 &&
                        spec.geometry.left + spec.geometry.width <= outer.width &&
                        spec.geometry.top + spec.geometry.height <= outer.height)
                << spec.name << " sticks out of " << spec.parent;
            // The parent's absolute rectangle already includes its ancestors' offsets, so one
            // addition is enough. For example, a child at 10,5 in a parent placed at 100,40 lands
            // at 110,45.
            absolute.left += outer.left;
            absolute.top += outer.top;
            shown = shown && parent->second.shown;
        }
        EXPECT_TRUE(absolute.left >= 0 && absolute.top >= 0 &&
                    absolute.left + absolute.width <= form.clientWidth &&
                    absolute.top + absolute.height <= form.clientHeight)
            << spec.name << " is outside the window";
        // A duplicate key still overwrites the earlier entry after its failure is recorded.
        placed[key] = {&spec, absolute, shown};
    }
    return placed;
}

bool overlap(const Rect& a, const Rect& b) {
    // Edges are half-open, so rectangles that only touch do not overlap: left 0 width 10 against
    // left 10 gives 0 < 20 but 10 < 10 is false.
    return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height &&
           b.top < a.top + a.height;
}

TEST(MainForm, EverythingFitsAndNothingShownOverlaps) {
    for (const FormDescription& form : {device::mainForm(), comProtocolForm()}) {
        const auto placed = placeControls(form);
        for (auto a = placed.begin(); a != placed.end(); ++a) {
            for (auto b = std::next(a); b != placed.end(); ++b) {
                const ControlSpec& x = *a->second.spec;
                const ControlSpec& y = *b->second.spec;
                // Only siblings visible at start are compared, in their shared parent's
                // coordinates. Hidden panels and controls in different containers may therefore
                // occupy the same space.
                if (x.parent != y.parent || !a->second.shown || !b->second.shown)
                    continue;
                EXPECT_FALSE(overlap(x.geometry, y.geometry)) << x.name << " overlaps " << y.name;
            }
        }
    }
}

// Level-panel copies such as LevelHOLD4, LevelAT7 and LevelInputSV2 carry the same tag as the box
// they mirror, as do DEAD6 and ON_OFF_DEAD6.
TEST(MainForm, TagsFollowTheConventions) {
    struct Case {
        const char* name;
        int tag;
    } const cases[] = {
        {"PB3", 53},
        {"ALM2Hi1", 215},
        {"ALM1Hi5", 215},
        {"ALM3CTHi", 213},
        {"HOLD4", 144},
        {"LevelHOLD4", 144},
        {"COOL25", 452},
        {"LIN2", 323},
        {"PRG8", 284},
        {"Input3", 13},
        {"ALM2Mode1", 25},
        {"ALM1Mode8", 28},
        {"AT7", 7},
        {"LevelAT7", 7},
        {"Ch1EnPL", 0},
        {"Ch8EnPL", 7},
        {"DEGC", 1},
        {"DEGF", 0},
        {"InputSV2", 232},
        {"LevelInputSV2", 232},
        {"ON_OFF_DEAD6", 106},
        {"DEAD6", 106},
        {"ALM2DLY4", 288},
        {"StartStep1", 201},
        {"ProgDispSV5", 5},
    };
    const FormDescription form = device::mainForm();
    for (const Case& c : cases) {
        const auto it =
            std::ranges::find_if(form.controls, [&](const ControlSpec& s) { return s.name == c.name; });
        // ASSERT stops the test at a missing name, since dereferencing end() would be invalid.
        ASSERT_NE(it, form.controls.end()) << c.name;
        EXPECT_EQ(it->tag, c.tag) << c.name;
    }
}

TEST(MainForm, ParameterBoxesTakeFiveCharacters) {
    for (const ControlSpec& spec : device::mainForm().controls) {
        // Edit boxes with tag 0 are left out of the five-character rule.
        if (spec.kind == ControlKind::Edit && spec.tag != 0) {
            EXPECT_EQ(spec.maxLength, 5) << spec.name;
        }
    }
}

TEST(MainForm, PanelsAndDefaultTexts) {
    device::MemorySurface surface(device::mainForm());
    struct Case {
        const char* name;
        const char* text;
        bool visible;
    } const cases[] = {
        {"LevelBox", "LEVEL PANEL", false},
        {"OPBox", "OPERATION PANEL", true},
        {"CtrlBox", "CONTROL PANEL", true},
        {"ALMBox", "ALARM PANEL", true},
        {"InputBox", "INPUT PANEL", true},
        {"STATUSBox", "STATUS PANEL", true},
        {"LevelBt", "Level_0", true},
        {"DEGC", "C", true},
        {"DEGF", "F", true},
        {"Ch5EnPL", "ON", true},
        {"LIN1", "PROP", true},
        {"COOL23", "COOL", true},
        {"ATLED1", "AT", false},
        {"ALM2LED4", "AL2", false},
        {"Out1Lb", "Out1  Output %", false},
        {"Out2Lb", "Out2 Output %", false},
        {"LEDLb", "Status LED", false},
        {"LevelRUNLb", "RUN/STOP", true},
        {"ALM2PL", "", false},
        {"ErrMessage", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(surface.text(c.name), c.text) << c.name;
        // Visibility here is the control's own flag at start, as the surface reports it.
        EXPECT_EQ(surface.visible(c.name), c.visible) << c.name;
    }
    // Alarm 2 LEDs and CT boxes exist only up to channel 4 in this form.
    EXPECT_FALSE(surface.has("ALM2LED5"));
    EXPECT_FALSE(surface.has("CTPL5"));
}

TEST(ComProtocolForm, ChoicesAndDefaults) {
    device::MemorySurface dialog(comProtocolForm());
    // The dialog opens on fixed list positions, station address 1 and AsyCb unchecked.
    EXPECT_EQ(dialog.itemIndex("ComBaudRate"), 2);
    EXPECT_EQ(dialog.itemIndex("ComParity"), 1);
    EXPECT_EQ(dialog.itemIndex("ComBitLen"), 0);
    EXPECT_EQ(dialog.itemIndex("ComStopBit"), 0);
    EXPECT_EQ(dialog.itemIndex("ModBus"), 0);
    EXPECT_EQ(dialog.position("ComAddr"), 1);
    EXPECT_FALSE(dialog.checked("AsyCb"));
    EXPECT_EQ(dialog.text("OKBt1"), "OK");
    EXPECT_EQ(comProtocolForm().caption, "COMPORT PROTOCOL");
}

} // namespace
} // namespace qlx8::app
