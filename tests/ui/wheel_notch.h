#pragma once

#include <QApplication>
#include <QSpontaneKeyEvent>
#include <QWheelEvent>
#include <QWidget>

namespace qlx8::test_support {

// One notch of the mouse wheel over the middle of `widget`, delivered as the window system
// delivers it (so focus-by-wheel and passing on to the parent happen as they would for a real
// mouse): `delta` -120 turns it towards the user (a combo box moves to the next item), 120 away.
inline void turnWheelNotch(QWidget* widget, int delta) {
    const QPointF local = QRectF(widget->rect()).center();
    QWheelEvent wheel(local, widget->mapToGlobal(local), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    QApplication::sendEvent(widget, &wheel);
}

} // namespace qlx8::test_support
