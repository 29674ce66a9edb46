#pragma once

#include "device/form_description.h"

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qlx8::device {

enum class Bevel { Raised, Lowered };

// Thrown when code asks for a control the window does not have.
class UnknownControl : public std::out_of_range {
public:
    explicit UnknownControl(std::string_view name)
        : std::out_of_range("no control named " + std::string(name)) {}
};

// A control found once by name, for code that shows a value in it on every answer: the
// operations that take it skip the lookup. Only the surface that gave it understands it, and it
// lasts as long as that surface.
struct ControlHandle {
    void* control = nullptr;
};

// What the core logic may read and change on a window, by control name
// (letter case ignored). The Qt layer maps it onto widgets; tests use
// MemorySurface. Every call with an unknown name throws UnknownControl.
class ControlSurface {
public:
    virtual ~ControlSurface() = default;

    virtual bool has(std::string_view name) const = 0;
    virtual std::string text(std::string_view name) const = 0;
    virtual void setText(std::string_view name, const std::string& text) = 0;
    // The user is typing in the edit box: it has the keyboard focus and holds text typed since
    // the program last set its text.
    virtual bool beingEdited(std::string_view name) const = 0;
    virtual bool visible(std::string_view name) const = 0;
    virtual void setVisible(std::string_view name, bool visible) = 0;
    // Visible together with every panel that holds it; whether the window itself is shown
    // does not count.
    virtual bool shown(std::string_view name) const = 0;
    virtual bool enabled(std::string_view name) const = 0;
    virtual void setEnabled(std::string_view name, bool enabled) = 0;
    virtual Rgb color(std::string_view name) const = 0;
    virtual void setColor(std::string_view name, Rgb color) = 0;
    virtual Rgb fontColor(std::string_view name) const = 0;
    virtual void setFontColor(std::string_view name, Rgb color) = 0;
    virtual Bevel bevel(std::string_view name) const = 0;
    virtual void setBevel(std::string_view name, Bevel bevel) = 0;
    virtual int itemIndex(std::string_view name) const = 0;
    virtual void setItemIndex(std::string_view name, int index) = 0;
    virtual bool checked(std::string_view name) const = 0;
    virtual void setChecked(std::string_view name, bool checked) = 0;
    virtual int position(std::string_view name) const = 0;
    virtual void setPosition(std::string_view name, int position) = 0;
    virtual bool readOnly(std::string_view name) const = 0;
    virtual void setReadOnly(std::string_view name, bool readOnly) = 0;

    // The control of that name, found once.
    virtual ControlHandle handle(std::string_view name) = 0;
    virtual void setText(ControlHandle control, const std::string& text) = 0;
    virtual void setVisible(ControlHandle control, bool visible) = 0;
    virtual void setEnabled(ControlHandle control, bool enabled) = 0;
    virtual void setPosition(ControlHandle control, int position) = 0;
};

// Shows a text read from the controller in an edit box, unless the user is typing in it there;
// whether it was shown.
inline bool showReadText(ControlSurface& surface, std::string_view name, const std::string& text) {
    if (surface.beingEdited(name))
        return false;
    surface.setText(name, text);
    return true;
}

// Lower-case key used for case-insensitive control lookup.
std::string controlKey(std::string_view name);

// The state of every control of a form, kept in memory. Used by tests and by
// anything that needs a window's state without Qt.
class MemorySurface : public ControlSurface {
public:
    explicit MemorySurface(const FormDescription& form);

    bool has(std::string_view name) const override;
    std::string text(std::string_view name) const override { return at(name).text; }
    void setText(std::string_view name, const std::string& text) override { setText(handle(name), text); }
    bool beingEdited(std::string_view name) const override { return at(name).typedText; }
    // The user types `text` into the box, which keeps the focus until the program sets its text.
    void typeText(std::string_view name, const std::string& text) {
        at(name).text = text;
        at(name).typedText = true;
    }
    bool visible(std::string_view name) const override { return at(name).visible; }
    void setVisible(std::string_view name, bool visible) override { setVisible(handle(name), visible); }
    bool shown(std::string_view name) const override;
    bool enabled(std::string_view name) const override { return at(name).enabled; }
    void setEnabled(std::string_view name, bool enabled) override { setEnabled(handle(name), enabled); }
    Rgb color(std::string_view name) const override { return at(name).color; }
    void setColor(std::string_view name, Rgb color) override { at(name).color = color; }
    Rgb fontColor(std::string_view name) const override { return at(name).fontColor; }
    void setFontColor(std::string_view name, Rgb color) override { at(name).fontColor = color; }
    Bevel bevel(std::string_view name) const override { return at(name).bevel; }
    void setBevel(std::string_view name, Bevel bevel) override { at(name).bevel = bevel; }
    int itemIndex(std::string_view name) const override { return at(name).itemIndex; }
    void setItemIndex(std::string_view name, int index) override { at(name).itemIndex = index; }
    bool checked(std::string_view name) const override { return at(name).checked; }
    void setChecked(std::string_view name, bool checked) override { at(name).checked = checked; }
    int position(std::string_view name) const override { return at(name).position; }
    void setPosition(std::string_view name, int position) override { setPosition(handle(name), position); }
    bool readOnly(std::string_view name) const override { return at(name).readOnly; }
    void setReadOnly(std::string_view name, bool readOnly) override { at(name).readOnly = readOnly; }

    ControlHandle handle(std::string_view name) override { return {&at(name)}; }
    void setText(ControlHandle control, const std::string& text) override {
        stateOf(control).text = text;
        stateOf(control).typedText = false;
    }
    void setVisible(ControlHandle control, bool visible) override { stateOf(control).visible = visible; }
    void setEnabled(ControlHandle control, bool enabled) override { stateOf(control).enabled = enabled; }
    void setPosition(ControlHandle control, int position) override { stateOf(control).position = position; }

private:
    struct State {
        std::string text;
        bool typedText = false;
        bool visible = true;
        bool enabled = true;
        Rgb color{192, 192, 192};
        Rgb fontColor{0, 0, 0};
        Bevel bevel = Bevel::Raised;
        int itemIndex = -1;
        bool checked = false;
        int position = 0;
        bool readOnly = false;
        std::string parent; // key of the holding control, empty for the window
    };
    State& at(std::string_view name);
    const State& at(std::string_view name) const;
    static State& stateOf(ControlHandle control) { return *static_cast<State*>(control.control); }

    std::map<std::string, State, std::less<>> controls_;
};

} // namespace qlx8::device
