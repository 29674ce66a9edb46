#pragma once

#include "device/control_surface.h"
#include "modbus/transaction_engine.h"

namespace qlx8::app {

// The station address, framing and baud rate the link speaks with. A request reads them here
// instead of asking the widgets. The station and framing follow the main window's Addr and ASCII
// boxes at once, also while connected; the baud rate is the one the port opened with, so it is
// taken only at Connect.
class LinkSettingsModel {
public:
    const modbus::LinkSettings& current() const { return settings_; }

    // An address no controller can have is taken as station 1.
    void setStationAddress(int address);
    // Through a Modbus TCP gateway the framing is Modbus TCP whatever is asked, until the next
    // Connect says otherwise.
    void setMode(modbus::Mode mode) { settings_.mode = throughGateway_ ? modbus::Mode::Tcp : mode; }
    void setThroughGateway(bool through) { throughGateway_ = through; }
    // The station and framing as the main window's Addr and ASCII boxes show them.
    void takeStationAndFraming(const device::ControlSurface& mainWindow);
    // At Connect: the station and framing, and the baud rate the port opens with.
    void takeForConnect(const device::ControlSurface& mainWindow);

private:
    modbus::LinkSettings settings_;
    bool throughGateway_ = false;
};

} // namespace qlx8::app
