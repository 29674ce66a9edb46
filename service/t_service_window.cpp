/*
 * Base of the service windows: it builds the widgets from a form description and keeps a copy of
 * it, so attach can connect each control that names a handler to ServiceScreens::controlEvent.
 */
#include "service/t_service_window.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

namespace qlx8::service {

TServiceWindow::TServiceWindow(const device::FormDescription& form, QWidget* parent)
    : device::FormWindow(form, 1.0, parent, Qt::Window), form_(form) {}

void TServiceWindow::attach(ServiceScreens& screens) {
    screens_ = &screens;
    for (const device::ControlSpec& spec : form_.controls) {
        if (spec.handler.empty())
            continue;
        QWidget* widget = surface().widget(spec.name);
        // Handler, name and tag are captured by value, while screens_ is read when the event
        // fires. Widgets that are not an edit box, check box or button get no connection.
        auto event = [this, handler = spec.handler, name = spec.name, tag = spec.tag] {
            screens_->controlEvent(handler, name, tag);
        };
        if (auto* edit = qobject_cast<QLineEdit*>(widget))
            connect(edit, &QLineEdit::returnPressed, this, event);
        // Every change of a check box, a programmatic one included: the logic tells them apart.
        else if (auto* box = qobject_cast<QCheckBox*>(widget))
            connect(box, &QCheckBox::toggled, this, event);
        else if (auto* button = qobject_cast<QPushButton*>(widget))
            connect(button, &QPushButton::clicked, this, event);
    }
}

} // namespace qlx8::service
