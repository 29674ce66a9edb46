#pragma once

#include "device/control_surface.h"
#include "modbus/transaction_engine.h"

namespace qlx8::app {

// The station address, framing and baud rate the link speaks with, as the main window's
// connection boxes were last set. A request reads them here instead of asking the widgets; each
// change of those boxes goes through one of the operations below.
class LinkSettingsModel {
public:
    const modbus::LinkSettings& current() const { return settings_; }

    // An address no controller can have is taken as station 1.
    void setStationAddress(int address);
    void setMode(modbus::Mode mode) { settings_.mode = mode; }
    void setBaudIndex(int index) { settings_.baudIndex = index; }
    // All three as the main window's Addr, ASCII and baud boxes show them.
    void takeFrom(const device::ControlSurface& mainWindow);

private:
    modbus::LinkSettings settings_;
};

} // namespace qlx8::app
