#pragma once

#include "device/control_surface.h"
#include "device/device_hooks.h"
#include "device/device_state.h"
#include "device/panels.h"
#include "modbus/link_state.h"

#include <string_view>

namespace qlx8::device {

// The main window's edit handlers. Each change becomes one single-register write queued on the
// link; the scan sends it before its next read, and the re-read that follows brings the fields
// back in line with the controller. Tags are those of the main form: edit boxes field code *
// 10 + entry, combos 10 + channel or 20 + alarm entry, button panels group * 100 + channel * 10
// + selection, AT buttons and program display combos the channel, channel switches channel - 1,
// unit buttons 1 (C) and 0 (F). A control with a tag outside its kind's range is ignored.
class ParameterEditor {
public:
    ParameterEditor(ControlSurface& surface, DeviceState& state, modbus::LinkState& link,
                    DeviceHooks hooks = {})
        : surface_(surface), state_(state), link_(link), panels_(surface, state, link),
          hooks_(std::move(hooks)) {}

    // Enter in a parameter edit box: its text, parsed with the field's decimals, is written.
    // Reads leave a box alone while the user types in it, and replace it again after Enter.
    // Text that is no number or out of the field's range is refused: the box turns light red
    // and the reason goes to the entryRefused hook.
    void RangeHi1KeyPress(std::string_view name, int tag);
    // Esc in a parameter edit box: the typed text gives way to the value last read from the
    // controller (empty before any was read) and a refused mark goes.
    void cancelEntry(std::string_view name);
    // An input type or alarm mode was chosen.
    void Input1Change(int tag, int itemIndex);
    // A run-mode, control-method or output-mode button; clicking the selected output mode
    // chooses none.
    void RUN1Click(int tag);
    // Starts auto-tuning the channel, or stops it while it tunes.
    void AT1Click(int tag);
    // The channel's program display shows pattern and step, set value or time left; not written.
    void ProgDispSV2Change(int tag, int itemIndex);
    // Toggles a channel's enable bit (operation level 0 only).
    void Ch1EnPLClick(int tag);
    // Chooses degrees C or F (operation level 0 only).
    void DEGCClick(int tag);

private:
    void markRefused(std::string_view name, bool refused);

    ControlSurface& surface_;
    DeviceState& state_;
    modbus::LinkState& link_;
    Panels panels_;
    DeviceHooks hooks_;
};

// Why typed text cannot be written to a field with `decimals` decimals, or nothing when it can;
// `what` is the value as the window names it ("Set value of channel 1").
std::optional<std::string> entryRefusal(std::string_view what, std::string_view text, int decimals);

} // namespace qlx8::device
