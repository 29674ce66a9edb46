#pragma once

#include "app/settings_word.h"
#include "device/control_surface.h"
#include "modbus/link_state.h"

#include <filesystem>
#include <optional>
#include <string>

namespace qlx8::app {

// The communication settings dialog's handlers, its settings file and the copy of its choices
// into the main window's connection controls. Functions that can fail return the text to show.
class ComProtocolLogic {
public:
    ComProtocolLogic(device::ControlSurface& dialog, device::ControlSurface& mainWindow,
                     modbus::LinkState& link, std::filesystem::path folder)
        : dialog_(dialog), main_(mainWindow), link_(link), folder_(std::move(folder)) {}

    // The dialog's choices, and putting choices into it.
    CommSettings dialogSettings() const;
    void showSettings(const CommSettings& settings);

    // RTU frames carry 8 data bits: choosing RTU sets and locks the data length.
    void ModBusClick();
    // Writes the auto-synchronize choice to the controller, unless the box is being set from
    // the controller's own value.
    void AsyCbClick();
    // Applies the interlocks, saves the settings word and queues it for the controller. On
    // success the dialog closes; on failure nothing is queued and the text says why.
    std::optional<std::string> OKBt1Click();
    // When the main window is first shown: the file's settings go into the dialog and the main
    // window. A missing file gives the defaults; a damaged one leaves both as they are.
    std::optional<std::string> loadSettings();
    // The main window's connection controls take the dialog's choices.
    void applyToMainWindow();
    // The controller's settings were reset: the file, the dialog and the main window go back
    // to the defaults.
    std::optional<std::string> resetSettings();
    // Decoding read the controller's auto-synchronize setting.
    void showAutoSync(bool on);

private:
    device::ControlSurface& dialog_;
    device::ControlSurface& main_;
    modbus::LinkState& link_;
    std::filesystem::path folder_;
    bool updatingFromDevice_ = false;
};

} // namespace qlx8::app
