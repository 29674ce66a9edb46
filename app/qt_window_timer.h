/*
 * Adapts a QTimer owned elsewhere to the WindowTimer interface: enabling starts it, disabling
 * stops it, and enabled() reports whether it is active, so the link's timers tick on the Qt event
 * loop.
 */
#pragma once

#include "modbus/window_timer.h"

#include <QTimer>

namespace qlx8::app {

class QtWindowTimer final : public modbus::WindowTimer {
public:
    explicit QtWindowTimer(QTimer& timer) : timer_(timer) {}
    void setInterval(std::chrono::milliseconds interval) override { timer_.setInterval(interval); }
    std::chrono::milliseconds interval() const override { return timer_.intervalAsDuration(); }
    void setEnabled(bool enabled) override {
        if (enabled)
            timer_.start();
        else
            timer_.stop();
    }
    bool enabled() const override { return timer_.isActive(); }

private:
    QTimer& timer_;
};

} // namespace qlx8::app
