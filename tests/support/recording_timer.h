#pragma once

#include "modbus/window_timer.h"

namespace qlx8::test_support {

// A window timer that only remembers what it was told.
class RecordingTimer : public modbus::WindowTimer {
public:
    explicit RecordingTimer(bool startEnabled = false) : on(startEnabled) {}
    void setInterval(std::chrono::milliseconds i) override { every = i; }
    std::chrono::milliseconds interval() const override { return every; }
    void setEnabled(bool e) override { on = e; }
    bool enabled() const override { return on; }

    std::chrono::milliseconds every{500};
    bool on;
};

} // namespace qlx8::test_support
