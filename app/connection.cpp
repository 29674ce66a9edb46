/*
 * Opens and closes the serial link for the main window's Connect/Disconnect button. A click first
 * drops any edits the controller has not confirmed. It then either disconnects, or reads the line
 * from the connection boxes through portLineOf, applies it to the ComPort, opens the port and
 * starts the 200 ms scan timer. A failed open ends in disconnect as well. The idle display appears
 * at once unless the link has a close reset pending; in that case SerialPort1PortClose shows it
 * when the port reports the close. lineInUse maps the open port back to settings indexes.
 */
#include "app/connection.h"

#include "app/unwritten_edits.h"
#include "line/settings_word.h"
#include "modbus/link_operations.h"
#include "serial/serial_error.h"

#include <algorithm>
#include <array>

namespace qlx8::app {

namespace {

constexpr device::Rgb kLampGrey{128, 128, 128};

// Index 0 is None and 1 is Even; any other index, negative ones included, gives Odd.
serial::Parity parityOf(int index) {
    switch (index) {
    case 0:
        return serial::Parity::None;
    case 1:
        return serial::Parity::Even;
    default:
        return serial::Parity::Odd;
    }
}

// The -1 after the switch is reached only for a value outside the three enumerators.
int parityIndexOf(serial::Parity parity) {
    switch (parity) {
    case serial::Parity::None:
        return 0;
    case serial::Parity::Even:
        return 1;
    case serial::Parity::Odd:
        return 2;
    }
    return -1;
}

// Data length index 0 gives 7 bits and index 1 gives 8; lineInUse subtracts the same 7.
std::uint16_t dataBitsOf(int dataLengthIndex) {
    return static_cast<std::uint16_t>(dataLengthIndex + 7);
}

} // namespace

std::string openFailureText(const std::string& reason, const PortTarget& target) {
    // The first line depends on the target: a network port, a local port set for RS-485, or a
    // plain COM port. The reason is added on a second line only when it is not empty.
    std::string text = target.network         ? "Cannot connect to " + portName(target)
                       : target.rs485.enabled ? portName(target) + " cannot be opened for RS-485"
                                              : "Com port not exist";
    if (!reason.empty())
        text += "\n" + reason;
    return text;
}

Connection::Connection(MainState& state, device::ControlSurface& surface, serial::ComPort& port,
                       modbus::WindowTimer& timer1, ConnectionHooks hooks)
    : state_(state), link_(state.link), surface_(surface), port_(port), timer1_(timer1),
      hooks_(std::move(hooks)) {}

void Connection::StartBtClick() {
    // Done before either branch, so both a disconnect and a new connect start without queued
    // edits.
    dropUnwrittenEdits();
    modbus::forgetControllerModel(link_);
    if (link_.connected) {
        disconnect();
        return;
    }
    modbus::beginConnect(link_);

    configurePort();
    const std::string line = " Baud = " + std::to_string(port_.baud()) +
                             " Data Len = " + std::to_string(port_.dataBits()) +
                             " Stopbit = " + std::to_string(port_.stopBits());
    // The status line names a COM number, a network port that sets the line, or a network port
    // whose device server sets it.
    if (!target_.network)
        surface_.setText("ErrMessage", "COM No. = " + std::to_string(port_.portNumber()) + line);
    else if (setsLine(target_))
        surface_.setText("ErrMessage", "Port = " + portName(target_) + line);
    else
        surface_.setText("ErrMessage", "Port = " + portName(target_) + " (the device server sets the line)");
    if (openPort()) {
        modbus::linkOpened(link_);
        surface_.setText("StartBt", "Disconnect");
        // The scan timer starts only after the port has opened.
        timer1_.setInterval(std::chrono::milliseconds(200));
        timer1_.setEnabled(true);
        if (hooks_.showLiveDisplay)
            hooks_.showLiveDisplay(true);
    } else {
        disconnect();
    }
}

PortLine portLineOf(const MainState& state, const device::ControlSurface& surface) {
    // The stop bit index maps as index + 1, so index 0 gives 1 stop bit.
    return {portTargetOf(state, portEntryAt(state, surface.itemIndex("ComPort"))),
            line::baudOf(surface.itemIndex("ComBaudrate")), parityOf(surface.itemIndex("ComParity")),
            dataBitsOf(surface.itemIndex("ComDataLen")),
            static_cast<std::uint16_t>(surface.itemIndex("ComStopBit") + 1)};
}

void Connection::configurePort() {
    const PortLine line = portLineOf(state_, surface_);
    target_ = line.target;
    if (hooks_.aimPort)
        hooks_.aimPort(target_);
    // A network target carries no COM number; it reaches the port only through the aimPort hook
    // above.
    if (!target_.network)
        port_.setPortNumber(target_.number);
    port_.setBaud(line.baud);
    port_.setParity(line.parity);
    port_.setDataBits(line.dataBits);
    port_.setStopBits(line.stopBits);
}

void Connection::dataLengthChanged() {
    // While disconnected nothing happens; the box is read again at the next Connect.
    if (!link_.connected)
        return;
    const std::uint16_t bits = dataBitsOf(surface_.itemIndex("ComDataLen"));
    try {
        port_.setDataBits(bits);
    } catch (const serial::SerialError& error) {
        // The link is closed before the warning is shown, so the warning box appears with the link
        // already down.
        disconnect();
        if (hooks_.warn)
            hooks_.warn("The port refused " + std::to_string(bits) + " data bits; the link is closed.\n" +
                            (error.detail().empty() ? error.what() : error.detail()),
                        "Warning");
    }
}

line::CommSettings Connection::lineInUse() const {
    line::CommSettings settings;
    // A baud rate missing from the list gives index -1. 8 data bits give index 1 and 2 stop bits
    // give index 1. The address and Modbus format stay at their defaults.
    settings.baudIndex = line::baudIndexOf(port_.baud()).value_or(-1);
    settings.parityIndex = parityIndexOf(port_.parity());
    settings.dataLengthIndex = port_.dataBits() - 7;
    settings.stopBitIndex = port_.stopBits() - 1;
    return settings;
}

bool Connection::openPort() {
    try {
        port_.setOpen(true);
        port_.ArmTimeoutTimer(modbus::timeoutTrigger(link_, port_), link_.responseTicks, false);
        return true;
    } catch (const serial::SerialError& error) {
        std::string reason = error.detail().empty() ? error.what() : error.detail();
        // The port is closed if the open got far enough to leave it open, for example when arming
        // the timeout throws.
        if (port_.isOpen())
            port_.setOpen(false);
        if (hooks_.warn)
            hooks_.warn(openFailureText(reason, target_), "Warning");
        return false;
    }
}

void Connection::disconnect() {
    dropUnwrittenEdits();
    modbus::endLink(link_);
    // With a close reset pending, the idle display waits for SerialPort1PortClose, where
    // takeCloseReset releases it.
    if (!link_.closeResetPending)
        showIdle();
    timer1_.setEnabled(false);
    port_.setOpen(false);
    if (hooks_.linkEnded)
        hooks_.linkEnded();
}

void Connection::dropUnwrittenEdits() {
    // Queued writes are always for the station the scan polls, which the line's last request
    // went to unless it was a job's for another.
    const DroppedEdits edits = takeUnwrittenEdits(link_, link_.line.station);
    if (!edits.empty() && hooks_.editsNotWritten)
        hooks_.editsNotWritten(edits);
}

void Connection::SerialPort1PortClose() {
    if (modbus::takeCloseReset(link_))
        showIdle();
}

void Connection::showIdle() {
    surface_.setText("StartBt", "Connect");
    if (hooks_.showLiveDisplay)
        hooks_.showLiveDisplay(false);
    surface_.setColor("ConnectStatus", kLampGrey);
}

} // namespace qlx8::app
