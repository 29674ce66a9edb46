/*
 * Drives the decoder, panels and editor of the main-window fixture through many combinations, so a
 * control name the logic uses but the form lacks raises an exception and fails the test. The loops
 * cover programNotFound off and on, each channel count, and alternate cycle and phase. They run
 * every step from 0 to 48 with fill words that include error codes and 0xFFFF, and each access
 * level. Then the editor handlers are called for tagged edits, tagged combos and every panel
 * button.
 */
#include "main_window_fixture.h"

#include <set>

namespace qlx8::device {
namespace {

// Every path of decoding, panels and editing runs against the main form's surface, which throws
// for a name the form does not have; a typo in a control name fails here.
TEST_F(MainWindowTest, EveryControlTheLogicUsesIsOnTheMainForm) {
    EXPECT_NO_THROW({
        panels().initialiseDisplay();
        for (const bool fourChannels : {false, true}) {
            for (const int channels : {8, 6, 4, 3}) {
                // fourChannels drives programNotFound, the flag the decoder tests tie to
                // four-channel controllers.
                link.programNotFound = fourChannels;
                link.channelCount = channels;
                for (const bool alternate : {false, true}) {
                    for (const int phase : {0, 1, 2}) {
                        link.alternateCycle = alternate;
                        link.alternatePhase = phase;
                        for (int step = 0; step <= 48; ++step) {
                            for (const int fill : {0, 1, 2, 3, 5, 13, 0x8003, 0x8007, 0xFFFF}) {
                                words.fill(static_cast<std::uint16_t>(fill));
                                decoder->decode(step, link, words, 8);
                            }
                        }
                    }
                }
                // Level 0 ends the list so the next pass starts from the lowest level again.
                for (const int level : {0, 1, 2, 3, 4, 0})
                    panels().applyLevel(level);
            }
        }
        for (int n = 1; n <= 8; ++n)
            panels().hideChannel(n);
        panels().statusPanel(true);
        panels().statusPanel(false);
        decoder->blinkLamps(1, 8);
        for (const ControlSpec& spec : form.controls) {
            // Untagged edits and combos are skipped, while panel buttons go to their handlers
            // whatever their tag.
            if (spec.kind == ControlKind::Edit && spec.tag != 0)
                editor->RangeHi1KeyPress(spec.name, spec.tag);
            if (spec.kind == ControlKind::Combo && spec.tag != 0) {
                editor->Input1Change(spec.tag, 1);
                editor->ProgDispSV2Change(spec.tag, 1);
            }
            if (spec.kind == ControlKind::PanelButton) {
                editor->RUN1Click(spec.tag);
                editor->AT1Click(spec.tag);
                editor->Ch1EnPLClick(spec.tag);
                editor->DEGCClick(spec.tag);
            }
        }
    });
}

} // namespace
} // namespace qlx8::device
