#include "app/main_controller.h"

#include <cstdlib>

namespace qlx8::app {

namespace {

std::string lineSettingsText(const serial::ComPort& port) {
    const char parity = port.parity() == serial::Parity::pNone   ? 'N'
                        : port.parity() == serial::Parity::pEven ? 'E'
                                                                 : 'O';
    return std::to_string(port.baud()) + " " + std::to_string(port.dataBits()) + parity +
           std::to_string(port.stopBits());
}

} // namespace

MainController::MainController(MainState& state, device::ControlSurface& surface, serial::ComPort& port,
                               modbus::WindowTimer& timer1, modbus::WindowTimer& timer2,
                               ConnectionHooks hooks)
    : state_(state), surface_(surface), port_(port), events_(surface),
      connection_(state, surface, port, timer1, std::move(hooks)),
      engine_(state.link, port, events_, program_, timer1, timer2, [this] { return linkSettings(); }) {
    events_.onDisconnectRequested = [this] { connection_.disconnect(); };
    port_.OnTrigger = [this](std::uint16_t msg, std::uint16_t handle, std::uint16_t data) {
        engine_.SerialPort1Trigger(msg, handle, data);
    };
    port_.OnPortClose = [this] { connection_.SerialPort1PortClose(); };
    port_.OnDeviceLost = [this](const std::string& device) { portLost(device); };
}

void MainController::StartBtClick() {
    const bool connecting = !state_.link.connected;
    if (connecting) {
        engine_.resetCounters();
        lostDevice_.clear();
    }
    connection_.StartBtClick();
}

void MainController::portLost(const std::string& device) {
    lostDevice_ = device;
    if (state_.link.connected)
        connection_.disconnect();
    if (onPortLost)
        onPortLost();
}

modbus::LinkSettings MainController::linkSettings() const {
    modbus::LinkSettings settings;
    const int address = std::atoi(surface_.text("ComAddr").c_str());
    settings.stationAddress = static_cast<std::uint8_t>(address >= 1 && address <= 247 ? address : 1);
    settings.mode = surface_.checked("ComProtocol") ? modbus::Mode::Ascii : modbus::Mode::Rtu;
    settings.baudIndex = surface_.itemIndex("ComBaudrate");
    return settings;
}

std::string MainController::connectionSummary() const {
    if (!lostDevice_.empty())
        return "Port lost: " + lostDevice_;
    if (!state_.link.connected)
        return "Disconnected";
    const modbus::LinkSettings settings = linkSettings();
    return "Connected: COM" + std::to_string(port_.portNumber()) + " " + lineSettingsText(port_) + " " +
           (settings.mode == modbus::Mode::Ascii ? "ASCII" : "RTU") + ", address " +
           std::to_string(settings.stationAddress);
}

std::string MainController::trafficSummary() const {
    const modbus::LinkCounters& c = engine_.counters();
    std::string text = "Requests " + std::to_string(c.requests) + "  Answers " + std::to_string(c.answers) +
                       "  Time-outs " + std::to_string(c.timeouts) + "  Bad frames " +
                       std::to_string(c.badFrames);
    if (!c.lastError.empty())
        text += "  Last error: " + c.lastError;
    return text;
}

} // namespace qlx8::app
