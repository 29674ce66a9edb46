/*
 * Shows what the link reports on the main window's named controls: the version text in a box then
 * made read-only, the diagnostic line in ErrMessage and the lamp colour in ConnectStatus. A
 * disconnect request is handed on only when onDisconnectRequested is set.
 */
#include "app/main_link_events.h"

namespace qlx8::app {

namespace {

device::Rgb lampRgb(modbus::LampColor color) {
    switch (color) {
    case modbus::LampColor::Grey:
        return {128, 128, 128};
    case modbus::LampColor::Green:
        return {0, 255, 0};
    case modbus::LampColor::Red:
        return {255, 0, 0};
    }
    // Reached only for a colour value outside the three listed; it shows grey.
    return {128, 128, 128};
}

} // namespace

void MainLinkEvents::showVersion(const std::string& text) {
    surface_.setText("Version", text);
    surface_.setReadOnly("Version", true);
}

void MainLinkEvents::showDiagnostic(const std::string& line) {
    surface_.setText("ErrMessage", line);
}

void MainLinkEvents::setConnectionLamp(modbus::LampColor color) {
    surface_.setColor("ConnectStatus", lampRgb(color));
}

void MainLinkEvents::requestDisconnect() {
    if (onDisconnectRequested)
        onDisconnectRequested();
}

} // namespace qlx8::app
