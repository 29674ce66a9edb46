#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qlx8::device {

enum class ControlKind {
    GroupBox,    // captioned frame
    Panel,       // plain container, may carry a caption
    PanelButton, // a panel that acts as a button of a group (bevel shows selection)
    Label,
    Edit,
    Combo,
    CheckBox,
    RadioGroup,
    SpinEdit,
    Button,
    Gauge,
    Shape, // round lamp
    Grid,
    Image,
    ProgressBar,
};

struct Rect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// One control of a window, as the designer laid it out at 1024 x 768.
struct ControlSpec {
    std::string name;
    ControlKind kind = ControlKind::Panel;
    std::string parent; // empty: the window itself
    Rect geometry;
    std::string caption;
    int tag = 0;
    std::vector<std::string> items;
    bool visible = true;
    int columns = 1; // radio groups
    int minimum = 0; // spin edits and gauges
    int maximum = 100;
    int itemIndex = -1;    // combos and radio groups
    bool checked = false;  // check boxes
    int maxLength = 0;     // edit boxes: most characters typed, 0 = no limit
    bool readOnly = false; // edit boxes that only display
    bool password = false; // edit boxes that show "#" for each typed character
    bool wordWrap = false; // labels: a long text wraps within the label's box
    // The shared handler the control's event goes to ("RUN1Click"); empty for none.
    std::string handler;
    // Buttons: the keys that press the button while its window is active ("Ctrl+K"), named in
    // its tool tip after `toolTip` (the caption when that is empty).
    std::string shortcut;
    std::string toolTip;
};

// A window described as data: the Qt layer builds widgets from it and tests
// build a checked in-memory surface from the same description.
struct FormDescription {
    std::string name;
    std::string caption;
    int clientWidth = 0;
    int clientHeight = 0;
    std::vector<ControlSpec> controls;
};

} // namespace qlx8::device

namespace qlx8::device {

// Appends a control and returns it for further settings.
inline ControlSpec& addControl(FormDescription& form, ControlKind kind, std::string name, std::string parent,
                               Rect geometry, std::string caption = {}) {
    ControlSpec& spec = form.controls.emplace_back();
    spec.kind = kind;
    spec.name = std::move(name);
    spec.parent = std::move(parent);
    spec.geometry = geometry;
    spec.caption = std::move(caption);
    return spec;
}

} // namespace qlx8::device
