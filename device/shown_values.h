#pragma once

#include "device/control_surface.h"
#include "device/device_state.h"

#include <span>
#include <string>
#include <string_view>

namespace qlx8::device {

// How a control shows what the controller reported, and so how it is emptied.
enum class ValueKind {
    Text,        // present and set values, CT currents, parameter boxes, the firmware version
    Bar,         // output bars
    Lamp,        // status lamps: shown while lit
    List,        // input types and alarm modes
    GroupButton, // one button of a run-mode, control-method or output-mode group
    Switch,      // auto-tune buttons, channel switches and the unit buttons: their colour
};

struct ValueControl {
    std::string name;
    ValueKind kind;
};

// Every main window control that shows a value read from the controller.
std::span<const ValueControl> valueControls();

// The main window's values as current or not. A value is current once read on this link
// since the controller last answered; until then its control is disabled, which the window
// draws faded, and takes no entries or clicks, so nothing is written on the strength of a value
// that may belong to another connection.
class ShownValues {
public:
    ShownValues(ControlSurface& surface, DeviceState& state) : surface_(surface), state_(state) {}

    // The link ended, or the controller stopped answering: every value stays, shown as not current.
    void markNotCurrent();
    // A new link: every value is emptied and shown as not current until this controller's is read.
    void clear();

private:
    void empty(const ValueControl& control);

    ControlSurface& surface_;
    DeviceState& state_;
};

// The control now shows a value just read from the controller.
inline void markCurrent(ControlSurface& surface, std::string_view name) {
    surface.setEnabled(name, true);
}
inline void markCurrent(ControlSurface& surface, ControlHandle control) {
    surface.setEnabled(control, true);
}

} // namespace qlx8::device
