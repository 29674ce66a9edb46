#pragma once

#include "device/control_surface.h"

#include <QHash>
#include <QWidget>

namespace qlx8::device {

// The control surface of a real window: names are looked up among the
// window's widgets without regard to case.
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

private:
    QWidget* root_;
    QHash<QString, QWidget*> widgets_;
};

} // namespace qlx8::device
