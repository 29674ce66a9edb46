/*
 * Builds, once, the list of every main-window control that shows a value read from the controller,
 * each with the kind that decides how it is emptied. ShownValues walks that one list in two ways.
 * markNotCurrent only disables each control, so its last value stays in view. clear first puts
 * refused entries back to white, forgets the read texts and the auto-tune lamp flags, and then
 * empties and disables every control. A control left out of listValueControls is neither emptied
 * nor disabled by either.
 */
#include "device/shown_values.h"

#include "device/control_names.h"
#include "device/display_colours.h"
#include "device/panels.h"
#include "device/register_map.h"

#include <vector>

namespace qlx8::device {

namespace {

// Names are listed per channel, 1 to kMaxChannels, followed by the window-wide unit switches and
// the version box.
std::vector<ValueControl> listValueControls() {
    std::vector<ValueControl> controls;
    const auto add = [&controls](std::string name, ValueKind kind) {
        controls.push_back({std::move(name), kind});
    };
    for (int n = 1; n <= kMaxChannels; ++n) {
        for (const char* value : {"PV", "SV"})
            add(numbered(value, n), ValueKind::Text);
        for (const char* bar : {"Out1", "Out2"})
            add(numbered("CH", n, bar), ValueKind::Bar);
        for (const char* lamp : {"ATLED", "OUT1LED", "OUT2LED", "ALMLED"})
            add(numbered(lamp, n), ValueKind::Lamp);
        // Only parameter blocks with a nonzero field code get a box listed here.
        for (const ParameterBlock& block : kParameterBlocks) {
            if (block.fieldCode != 0)
                add(numbered(block.control, n), ValueKind::Text);
        }
        for (const char* box : {"ON_OFF_DEAD", "LevelInputSV"})
            add(numbered(box, n), ValueKind::Text);
        for (const char* list : {"Input", "ALM1Mode"})
            add(numbered(list, n), ValueKind::List);
        for (const ButtonGroupEntry& entry : kButtonGroups) {
            for (const Button& button : entry.buttons) {
                add(numbered(button.control, n), ValueKind::GroupButton);
                // Each run-mode button is listed twice: once plainly and once with "Level" before
                // its numbered name.
                if (entry.group == ButtonGroup::RunMode)
                    add("Level" + numbered(button.control, n), ValueKind::GroupButton);
            }
        }
        for (const char* button : {"AT", "LevelAT"})
            add(numbered(button, n), ValueKind::Switch);
        add(numbered("Ch", n, "EnPL"), ValueKind::Switch);
        // Alarm 2 and CT controls exist only for channels up to kCtAlarmEntries, so later channels
        // stop here.
        if (n > kCtAlarmEntries)
            continue;
        add(numbered("ALM2LED", n), ValueKind::Lamp);
        add(numbered("ALM2Mode", n), ValueKind::List);
        for (const char* box : {"ALM2Hi", "ALM2Lo", "ALM2DLY"})
            add(numbered(box, n), ValueKind::Text);
        for (const char* ct : {"CTHi", "CTLo", "CT"})
            add(numbered("ALM", n, ct), ValueKind::Text);
    }
    for (const char* unit : {"DEGC", "DEGF"})
        add(unit, ValueKind::Switch);
    add("Version", ValueKind::Text);
    return controls;
}

} // namespace

std::span<const ValueControl> valueControls() {
    // Built on the first call and kept for the program's life, so the returned span stays valid.
    static const std::vector<ValueControl> controls = listValueControls();
    return controls;
}

void ShownValues::markNotCurrent() {
    for (const ValueControl& control : valueControls())
        surface_.setEnabled(control.name, false);
}

void ShownValues::clear() {
    // Refused entries are turned back to white before their list is dropped; otherwise their
    // colour would outlive it.
    for (const std::string& refused : state_.refusedEntries)
        surface_.setColor(refused, kWhite);
    state_.refusedEntries.clear();
    // Esc puts back only what this controller reported.
    state_.readTexts.clear();
    // The stored auto-tune lamp flags go with the values, so none is taken as this controller's.
    for (ChannelStore& channel : state_.channels)
        channel.autoTuneLamp = false;
    for (const ValueControl& control : valueControls()) {
        empty(control);
        surface_.setEnabled(control.name, false);
    }
}

void ShownValues::empty(const ValueControl& control) {
    const std::string& name = control.name;
    switch (control.kind) {
    case ValueKind::Text:
        surface_.setText(name, "");
        break;
    case ValueKind::Bar:
        surface_.setPosition(name, 0);
        break;
    case ValueKind::Lamp:
        surface_.setVisible(name, false);
        break;
    case ValueKind::List:
        surface_.setItemIndex(name, -1);
        break;
    case ValueKind::GroupButton:
        showUnselectedButton(surface_, name);
        break;
    case ValueKind::Switch:
        surface_.setColor(name, kUnselectedButton);
        break;
    }
}

} // namespace qlx8::device
