#pragma once

#include "device/control_surface.h"

#include <QHash>
#include <QLineEdit>
#include <QWidget>

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qlx8::device {

// The control surface of a real window: names are looked up among the
// window's widgets without regard to case. A disabled widget draws the colours it is given
// faded, as a value that is not current.
class WidgetSurface : public ControlSurface {
public:
    explicit WidgetSurface(QWidget* root);

    QWidget* widget(std::string_view name) const;

    bool has(std::string_view name) const override;
    std::string text(std::string_view name) const override;
    void setText(std::string_view name, const std::string& text) override;
    bool beingEdited(std::string_view name) const override;
    bool visible(std::string_view name) const override;
    void setVisible(std::string_view name, bool visible) override;
    bool shown(std::string_view name) const override;
    bool enabled(std::string_view name) const override;
    void setEnabled(std::string_view name, bool enabled) override;
    Rgb color(std::string_view name) const override;
    void setColor(std::string_view name, Rgb color) override;
    Rgb fontColor(std::string_view name) const override;
    void setFontColor(std::string_view name, Rgb color) override;
    Bevel bevel(std::string_view name) const override;
    void setBevel(std::string_view name, Bevel bevel) override;
    int itemIndex(std::string_view name) const override;
    void setItemIndex(std::string_view name, int index) override;
    bool checked(std::string_view name) const override;
    void setChecked(std::string_view name, bool checked) override;
    int position(std::string_view name) const override;
    void setPosition(std::string_view name, int position) override;
    bool readOnly(std::string_view name) const override;
    void setReadOnly(std::string_view name, bool readOnly) override;

    ControlHandle handle(std::string_view name) override { return {widget(name)}; }
    void setText(ControlHandle control, const std::string& text) override;
    void setVisible(ControlHandle control, bool visible) override;
    void setEnabled(ControlHandle control, bool enabled) override;
    void setPosition(ControlHandle control, int position) override;

    // While held, texts of edit boxes, captions, colours, bevels and positions are kept back and
    // applied, in order, when the last hold ends; a control's own held updates are applied before
    // it is read or changed otherwise (its enabled state aside, which is never held). Only the password box's
    // text has a handler, which then runs within the same hold. So a port notification sends the next request
    // before what its answer changed is laid out, shaped and painted. Holds nest. A hidden edit box keeps
    // only its latest text here, given to it when it is shown or read.
    void holdUpdates() { ++holds_; }
    void releaseUpdates();

private:
    static void showColor(QWidget* w, Rgb color);
    static void showFontColor(QWidget* w, Rgb color);
    static void showEditText(QLineEdit* edit, const QString& text);
    struct HeldUpdate {
        const QWidget* widget;
        std::function<void()> apply;
    };
    static QWidget* widgetOf(ControlHandle control) { return static_cast<QWidget*>(control.control); }
    // The widget of that name, or nullptr.
    QWidget* find(std::string_view name) const;
    // The widget with its held updates applied.
    QWidget* current(std::string_view name) const;
    void applyOrHold(const QWidget* w, std::function<void()> update);
    void applyHeld() const;
    void applyHeld(const QWidget* w) const;

    QWidget* root_;
    QHash<QString, QWidget*> widgets_; // by lower-case name
    // Names come from the code in a handful of spellings, each looked up many
    // times a second while polling: each spelling's widget is kept here, so a
    // lookup costs one hash of the name and no conversion.
    struct SpellingHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };
    mutable std::unordered_map<std::string, QWidget*, SpellingHash, std::equal_to<>> bySpelling_;
    int holds_ = 0;
    mutable std::vector<HeldUpdate> held_;
    mutable QHash<const QWidget*, QString> unshownTexts_; // hidden edit boxes' latest texts
};

// Holds a surface's updates for a scope.
class HeldUpdates {
public:
    explicit HeldUpdates(WidgetSurface& surface) : surface_(surface) { surface_.holdUpdates(); }
    ~HeldUpdates() { surface_.releaseUpdates(); }
    HeldUpdates(const HeldUpdates&) = delete;
    HeldUpdates& operator=(const HeldUpdates&) = delete;

private:
    WidgetSurface& surface_;
};

} // namespace qlx8::device
