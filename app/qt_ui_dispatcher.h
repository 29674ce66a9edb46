#pragma once

#include "serial/ui_dispatcher.h"

#include <QObject>

namespace qlx8::app {

// Runs the serial component's notifications on the Qt event loop of the
// thread that owns `context` (the user-interface thread), and watches its
// devices with socket notifiers on that loop.
class QtUiDispatcher final : public serial::UiDispatcher {
public:
    explicit QtUiDispatcher(QObject* context) : context_(context) {}
    void post(std::function<void()> task) override;
    std::unique_ptr<serial::InputWatch> watchInput(int fd, std::function<void()> ready) override;

private:
    QObject* context_;
};

} // namespace qlx8::app
