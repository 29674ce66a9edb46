#pragma once

#include "device/control_surface.h"
#include "modbus/link_events.h"

#include <functional>

namespace qlx8::app {

// Shows what the link reports on the main window's controls.
class MainLinkEvents : public modbus::LinkEvents {
public:
    explicit MainLinkEvents(device::ControlSurface& surface) : surface_(surface) {}

    void showVersion(const std::string& text) override;
    void showDiagnostic(const std::string& line) override;
    void setConnectionLamp(modbus::LampColor color) override;
    void requestDisconnect() override;

    // Set by the controller that owns the connection.
    std::function<void()> onDisconnectRequested;

private:
    device::ControlSurface& surface_;
};

} // namespace qlx8::app
