#pragma once

#include "app/link_settings_model.h"
#include "device/control_surface.h"
#include "line/settings_word.h"
#include "modbus/link_state.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace qlx8::app {

// The settings the program is connected with (port and link as they run now, so they describe
// the controller as it answers), or nothing while disconnected.
using ConnectedSettings = std::function<std::optional<line::CommSettings>()>;

// What pressing OK leads to.
struct OkResult {
    enum class Next {
        Close,     // done: the dialog closes
        Refuse,    // nothing saved or written; `text` says why and the dialog stays open
        Confirm,   // `text` asks in one line about what changes on the controller; writeConfirmed()
                   // writes it, else the dialog stays open and nothing is written
        Unchanged, // `text` says the controller's settings stay as they are; nothing is written and
                   // the dialog closes
    };
    Next next = Next::Close;
    std::string text;
};

// The communication settings dialog's handlers, its settings file and the copy of its choices
// into the main window's connection controls. Functions that can fail return the text to show.
class ComProtocolLogic {
public:
    ComProtocolLogic(device::ControlSurface& dialog, device::ControlSurface& mainWindow,
                     modbus::LinkState& link, LinkSettingsModel& linkSettings, std::filesystem::path folder,
                     ConnectedSettings connected)
        : dialog_(dialog), main_(mainWindow), link_(link), linkSettings_(linkSettings),
          folder_(std::move(folder)), connected_(std::move(connected)) {}

    // The dialog's choices, and putting choices into it.
    line::CommSettings dialogSettings() const;
    void showSettings(const line::CommSettings& settings);

    // The dialog opens. While connected it shows the settings the program is connected with, so
    // that what is not changed stays as the controller has it; while disconnected it keeps its
    // choices.
    void FormShow();
    // RTU frames carry 8 data bits: choosing RTU sets and locks the data length.
    void ModBusClick();
    // Writes the auto-synchronize choice to the controller, unless the box is being set from
    // the controller's own value.
    void AsyCbClick();
    // Applies the interlocks. While disconnected the settings word is saved and the main
    // window's connection controls take the choices at once, for the next Connect. While
    // connected nothing is saved or written yet: the answer names what would change on the
    // controller, for the user to confirm.
    OkResult OKBt1Click();
    // The user agreed to the change OK named: the settings word is saved and queued for the
    // controller. Refused, with the reason, when the file cannot be saved or the connection ended
    // or changed since.
    std::optional<std::string> writeConfirmed();
    // When the main window is first shown: the file's settings go into the dialog and the main
    // window. A missing file gives the defaults. A file that cannot be read or holds no usable
    // settings leaves both as they are, and is kept: saving refuses to replace it until
    // allowReplacingFile() is called (the user agreed).
    std::optional<std::string> loadSettings();
    void allowReplacingFile() { fileKept_ = false; }
    // The controller confirmed the settings word: the dialog and the main window's connection
    // controls take the settings it holds now, for the next Connect.
    void settingsWordAcknowledged();
    // The controller's settings were reset: the file, the dialog and the main window go back
    // to the defaults.
    std::optional<std::string> resetSettings();
    // Decoding read the controller's auto-synchronize setting.
    void showAutoSync(bool on);

private:
    // A change OK asked about: the settings the program was connected with and those to write.
    struct Proposal {
        line::CommSettings from;
        line::CommSettings to;
    };

    // The main window's connection controls, and the link's settings with them, take the dialog's
    // choices.
    void applyToMainWindow();
    std::optional<std::string> keptFileRefusal() const;
    std::string keepFile(const std::string& reason);

    device::ControlSurface& dialog_;
    device::ControlSurface& main_;
    modbus::LinkState& link_;
    LinkSettingsModel& linkSettings_;
    std::filesystem::path folder_;
    ConnectedSettings connected_;
    std::optional<Proposal> proposal_;
    bool updatingFromDevice_ = false;
    // The settings file could not be read; it must not be overwritten without the user's word.
    bool fileKept_ = false;
    std::string keptReason_;
};

} // namespace qlx8::app
