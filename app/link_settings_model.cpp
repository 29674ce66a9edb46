/*
 * Fills the link settings from the main window's controls, and keeps the station address within
 * the range a controller can have.
 */
#include "app/link_settings_model.h"

#include "line/settings_word.h"

namespace qlx8::app {

void LinkSettingsModel::setStationAddress(int address) {
    // An address outside kMinAddress to kMaxAddress becomes 1, so the narrowing cast only ever
    // sees an address in range.
    settings_.stationAddress =
        static_cast<std::uint8_t>(address >= line::kMinAddress && address <= line::kMaxAddress ? address : 1);
}

void LinkSettingsModel::takeStationAndFraming(const device::ControlSurface& mainWindow) {
    setStationAddress(mainWindow.position("ComAddr"));
    setMode(mainWindow.checked("ComProtocol") ? modbus::Mode::Ascii : modbus::Mode::Rtu);
}

void LinkSettingsModel::takeForConnect(const device::ControlSurface& mainWindow) {
    takeStationAndFraming(mainWindow);
    // The baud index is taken only here, after the station and framing.
    settings_.baudIndex = mainWindow.itemIndex("ComBaudrate");
}

} // namespace qlx8::app
