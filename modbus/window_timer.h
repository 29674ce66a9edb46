#pragma once

#include <chrono>

namespace qlx8::modbus {

// A window timer as the link logic drives it; the Qt program wraps a QTimer,
// tests use a plain record.
class WindowTimer {
public:
    virtual ~WindowTimer() = default;
    virtual void setInterval(std::chrono::milliseconds interval) = 0;
    virtual std::chrono::milliseconds interval() const = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual bool enabled() const = 0;
};

} // namespace qlx8::modbus
