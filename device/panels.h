#pragma once

#include "device/control_surface.h"
#include "device/device_state.h"
#include "modbus/link_state.h"

namespace qlx8::device {

// Which panels and per-channel controls the main window shows, for the controller's operation
// level, channel count and control methods, and how button groups show their selection.
class Panels {
public:
    Panels(ControlSurface& surface, DeviceState& state, modbus::LinkState& link)
        : surface_(surface), state_(state), link_(link) {}

    // Gives the display its start look: every group button lowered, AT buttons grey, lamps
    // in their colours, channel switches on and degrees C chosen.
    void initialiseDisplay();
    // Shows selection s (1-based) of group g for channel n, as a current value; a selection
    // outside the group leaves every button of it lowered.
    void selectButton(ButtonGroup group, int n, int selection);
    // Lays the window out for an operation level (levels outside 0..4 count as 0) when it
    // differs from the level the window shows.
    void applyLevel(int level);
    void hideChannel(int n);
    void showChannels5To8(bool shown);
    // The live display on connecting (shown) and disconnecting (hidden, values emptied).
    void statusPanel(bool shown);
    // The channel's auto-tune buttons, green while it tunes, grey otherwise.
    void showAutoTune(int n, bool tuning);

    // The run-mode button of selection (1..4) that channel n's run mode is bound to.
    std::string runButton(int n, int selection) const;

private:
    std::string groupButton(ButtonGroup group, int n, int selection) const;
    void applyMethodLayout(int n, int method);

    ControlSurface& surface_;
    DeviceState& state_;
    modbus::LinkState& link_;
};

// Operation levels outside 0..4 are shown as level 0.
int normalisedLevel(int level);

// A button of a group that is not the selected one: lowered, grey, silver text.
void showUnselectedButton(ControlSurface& surface, const std::string& name);

} // namespace qlx8::device
