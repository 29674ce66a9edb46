/*
 * Builds a fixed-size widget from a form description. A top-level window first lowers the scale so
 * the form fits the room its screen offers. The controls are then built at that scale, and a
 * surface is made over them. Only a top-level window also closes on Esc.
 */
#include "device/form_window.h"

#include "device/escape_closes.h"
#include "device/form_widgets.h"
#include "device/window_room.h"

#include <algorithm>
#include <cmath>

namespace qlx8::device {

FormWindow::FormWindow(const FormDescription& form, double scale, QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags) {
    setObjectName(QString::fromStdString(form.name));
    setWindowTitle(QString::fromStdString(form.caption));
    // A window of its own shrinks to the room its screen has for it.
    if (isWindow()) {
        const QRect room = windowRoom(*this);
        // The scale becomes the smallest of the three ratios. A 1024 x 768 form at scale 1.5 in a
        // 1280 x 900 room gets min(1.5, 1.25, 1.17) = 1.17.
        scale = std::min({scale, static_cast<double>(room.width()) / form.clientWidth,
                          static_cast<double>(room.height()) / form.clientHeight});
        keepInRoom(*this);
    }
    scale_ = scale;
    setFixedSize(static_cast<int>(std::lround(form.clientWidth * scale)),
                 static_cast<int>(std::lround(form.clientHeight * scale)));
    buildFormWidgets(form, this, scale);
    // The surface is made only after buildFormWidgets, once the named controls exist.
    surface_ = std::make_unique<WidgetSurface>(this);
    if (isWindow())
        closeOnEscape(this);
}

} // namespace qlx8::device
