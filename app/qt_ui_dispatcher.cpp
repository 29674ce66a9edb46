#include "app/qt_ui_dispatcher.h"

#include <QMetaObject>

namespace qlx8::app {

void QtUiDispatcher::post(std::function<void()> task) {
    QMetaObject::invokeMethod(context_, std::move(task), Qt::QueuedConnection);
}

} // namespace qlx8::app
