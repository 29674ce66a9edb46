#pragma once

#include "device/form_description.h"
#include "device/widget_surface.h"

#include <QWidget>

#include <memory>

namespace qlx8::device {

// A window whose controls come from a form description; its surface finds
// them by name. As a window of its own it is scaled down when its screen has less room, and
// kept on the screen; Esc closes it.
class FormWindow : public QWidget {
    Q_OBJECT
public:
    FormWindow(const FormDescription& form, double scale, QWidget* parent = nullptr,
               Qt::WindowFlags flags = Qt::Window);

    WidgetSurface& surface() { return *surface_; }
    // The scale the form was built at.
    double scale() const { return scale_; }
    // The widget of a control, cast to its class; throws UnknownControl when absent.
    template <typename W>
    W* control(std::string_view name) const {
        return qobject_cast<W*>(surface_->widget(name));
    }

private:
    double scale_ = 1.0;
    std::unique_ptr<WidgetSurface> surface_;
};

} // namespace qlx8::device
