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
    // Applies the interlocks and saves the settings word. While connected the word is queued
    // for the controller; while disconnected the main window's connection controls take the
    // choices at once, for the next Connect. On success the dialog closes; on failure nothing
    // is queued and the text says why.
    std::optional<std::string> OKBt1Click();
    // When the main window is first shown: the file's settings go into the dialog and the main
    // window. A missing file gives the defaults. A file that cannot be read or holds no usable
    // settings leaves both as they are, and is kept: saving refuses to replace it until
    // allowReplacingFile() is called (the user agreed).
    std::optional<std::string> loadSettings();
    void allowReplacingFile() { fileKept_ = false; }
    // The main window's connection controls take the dialog's choices.
    void applyToMainWindow();
    // The controller's settings were reset: the file, the dialog and the main window go back
    // to the defaults.
    std::optional<std::string> resetSettings();
    // Decoding read the controller's auto-synchronize setting.
    void showAutoSync(bool on);

private:
    std::optional<std::string> keptFileRefusal() const;
    std::string keepFile(const std::string& reason);

    device::ControlSurface& dialog_;
    device::ControlSurface& main_;
    modbus::LinkState& link_;
    std::filesystem::path folder_;
    bool updatingFromDevice_ = false;
    // The settings file could not be read; it must not be overwritten without the user's word.
    bool fileKept_ = false;
    std::string keptReason_;
};

} // namespace qlx8::app
