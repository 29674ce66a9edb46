#pragma once

#include "modbus/window_timer.h"

#include <chrono>

namespace qlx8::test_support {

// A window timer that only remembers what it was told. Like a Qt timer, it
// starts its interval afresh when it is switched on or given a new interval
// while on; `startedAt` says when, for drivers that fire it in real time.
class RecordingTimer : public modbus::WindowTimer {
public:
    explicit RecordingTimer(bool startEnabled = false) : on(startEnabled) {}
    void setInterval(std::chrono::milliseconds i) override {
        every = i;
        if (on)
            startedAt = std::chrono::steady_clock::now();
    }
    std::chrono::milliseconds interval() const override { return every; }
    void setEnabled(bool e) override {
        on = e;
        if (on)
            startedAt = std::chrono::steady_clock::now();
    }
    bool enabled() const override { return on; }

    std::chrono::milliseconds every{500};
    bool on;
    std::chrono::steady_clock::time_point startedAt = std::chrono::steady_clock::now();
};

} // namespace qlx8::test_support
