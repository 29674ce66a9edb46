#pragma once

#include "app/main_state.h"
#include "app/port_entries.h"
#include "app/unwritten_edits.h"
#include "device/control_surface.h"
#include "line/settings_word.h"
#include "modbus/window_timer.h"
#include "serial/com_port.h"

#include <functional>
#include <string>
#include <vector>

namespace qlx8::app {

// What connecting and disconnecting need from the window around them.
struct ConnectionHooks {
    // A modal warning box with one OK button.
    std::function<void(const std::string& text, const std::string& caption)> warn;
    // Shows or hides (and empties) the live value display.
    std::function<void(bool shown)> showLiveDisplay;
    // Edits that were dropped unconfirmed when the link closed or a new one started.
    std::function<void(const DroppedEdits& edits)> editsNotWritten;
    // The link has ended, whichever way: the status bar is brought up to date.
    std::function<void()> linkEnded = {};
    // Before opening: where the port opens (a network port instead of a COM number) and the
    // RS-485 settings of a local one, which the ComPort seam does not carry.
    std::function<void(const PortTarget& target)> aimPort = {};
};

// Where Connect opens the port and the line it sets there, as the connection boxes show them.
struct PortLine {
    PortTarget target;
    std::uint32_t baud = 9600;
    serial::Parity parity = serial::Parity::None;
    std::uint16_t dataBits = 8;
    std::uint16_t stopBits = 1;
};
PortLine portLineOf(const MainState& state, const device::ControlSurface& surface);

// The Connect/Disconnect button: opens the port with the connection
// controls' settings and starts the scan, or stops it and closes the port.
// Edits the controller has not confirmed when the link closes are dropped and
// reported, never sent later on their own; a new link starts with none.
class Connection {
public:
    Connection(MainState& state, device::ControlSurface& surface, serial::ComPort& port,
               modbus::WindowTimer& timer1, ConnectionHooks hooks);

    void StartBtClick();
    // Stops polling and closes the port (also after a settings change).
    void disconnect();
    // The port reports it was closed.
    void SerialPort1PortClose();
    // The data length box changed while connected: the open port takes it at once. A port that
    // refuses it is closed, with a warning.
    void dataLengthChanged();
    // The open port's baud rate, parity, data length and stop bits, as the settings' item indexes.
    line::CommSettings lineInUse() const;
    // Where the last Connect opened the port.
    const PortTarget& target() const { return target_; }

private:
    bool openPort();
    void configurePort();
    void showIdle();
    void dropUnwrittenEdits();

    MainState& state_;
    modbus::LinkState& link_;
    device::ControlSurface& surface_;
    serial::ComPort& port_;
    modbus::WindowTimer& timer1_;
    ConnectionHooks hooks_;
    PortTarget target_;
};

// The text of the warning shown when the port cannot be opened: the fixed
// first line and, when known, the reason on a second line. A network port, and a local port asked
// for RS-485, are named in the first line instead.
std::string openFailureText(const std::string& reason, const PortTarget& target = {});

} // namespace qlx8::app
