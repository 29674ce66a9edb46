/*
 * Links the settings dialog, the settings file in `folder_`, the Modbus link and the main window's
 * connection controls. At start, loadSettings fills the dialog from the file and copies it to the
 * main window. OK applies the interlocks. While disconnected it saves at once; while connected it
 * only stores a Proposal, which writeConfirmed later saves to the file and queues to the
 * controller. `fileKept_` blocks every save after a load failure until the user allows replacing
 * the file. `updatingFromDevice_` keeps a checkbox change made by the program from being written
 * back to the controller.
 */
#include "app/com_protocol_logic.h"

#include "app/data_length_box.h"
#include "app/settings_changes.h"
#include "device/register_map.h"
#include "line/settings_file.h"
#include "modbus/link_operations.h"

#include <algorithm>
#include <utility>

namespace qlx8::app {

// The braced list follows CommSettings' member order: address, baud, parity, data length, Modbus,
// stop bit. ModBus comes before ComStopBit here, unlike the order in showSettings.
line::CommSettings ComProtocolLogic::dialogSettings() const {
    return {dialog_.position("ComAddr"),    dialog_.itemIndex("ComBaudRate"),
            dialog_.itemIndex("ComParity"), dialog_.itemIndex("ComBitLen"),
            dialog_.itemIndex("ModBus"),    dialog_.itemIndex("ComStopBit")};
}

void ComProtocolLogic::showSettings(const line::CommSettings& settings) {
    // Only the address is clamped into the spin edit's range; each item index is set as given.
    dialog_.setPosition("ComAddr", std::clamp(settings.address, line::kMinAddress, line::kMaxAddress));
    dialog_.setItemIndex("ComBaudRate", settings.baudIndex);
    dialog_.setItemIndex("ComParity", settings.parityIndex);
    dialog_.setItemIndex("ComBitLen", settings.dataLengthIndex);
    dialog_.setItemIndex("ComStopBit", settings.stopBitIndex);
    dialog_.setItemIndex("ModBus", settings.modbusIndex);
    // Runs last, so the data length lock that follows the Modbus format wins over the index just
    // put into ComBitLen.
    ModBusClick();
}

void ComProtocolLogic::FormShow() {
    if (const std::optional<line::CommSettings> connected = connected_())
        showSettings(*connected);
}

void ComProtocolLogic::ModBusClick() {
    followModbusFormat(dialog_, "ComBitLen", dialog_.itemIndex("ModBus"));
}

void ComProtocolLogic::AsyCbClick() {
    // The flag is cleared after every click, so only the one click caused by showAutoSync is
    // skipped. The next click by the user writes.
    if (!updatingFromDevice_)
        modbus::queueWrite(link_, device::kAutoSynchronize, dialog_.checked("AsyCb") ? 1 : 0);
    updatingFromDevice_ = false;
}

void ComProtocolLogic::showAutoSync(bool on) {
    // Raised before setChecked, so a click the toolkit reports from inside that call is not
    // written back to the controller.
    updatingFromDevice_ = true;
    dialog_.setChecked("AsyCb", on);
    // The toolkit may or may not report the change as a click; either way the flag ends here.
    updatingFromDevice_ = false;
}

OkResult ComProtocolLogic::OKBt1Click() {
    // Cleared first, so any OK that refuses or finds no change leaves writeConfirmed with nothing
    // to write.
    proposal_.reset();
    const line::CommSettings settings = line::withInterlocks(dialogSettings());
    if (!line::isComplete(settings))
        return {OkResult::Next::Refuse,
                "Choose a baud rate, parity, data length, stop bits and Modbus format first."};
    // The interlocked choices are shown back in the dialog even when the steps below refuse.
    showSettings(settings);
    // Checked before the connected/disconnected split, so a kept file blocks both the immediate
    // save and a later confirmed write.
    if (auto error = keptFileRefusal())
        return {OkResult::Next::Refuse, *error};
    const std::optional<line::CommSettings> connected = connected_();
    if (!connected) {
        if (auto error = line::saveSettingsWord(folder_, line::packSettings(settings)))
            return {OkResult::Next::Refuse, *error};
        applyToMainWindow();
        return {};
    }
    const std::string changes = settingsChanges(*connected, settings);
    if (changes.empty())
        return {OkResult::Next::Unchanged,
                "The controller's settings stay as they are; nothing was written."};
    proposal_ = Proposal{*connected, settings};
    return {OkResult::Next::Confirm, "The controller will change: " + changes + ". Write it?"};
}

std::optional<std::string> ComProtocolLogic::writeConfirmed() {
    // exchange() empties `proposal_` whatever follows, so one OK allows at most one write; a
    // second call asks for OK again.
    const std::optional<Proposal> proposal = std::exchange(proposal_, std::nullopt);
    if (!proposal)
        return std::string("Press OK first: nothing was written.");
    const std::optional<line::CommSettings> connected = connected_();
    if (!connected)
        return std::string("The connection ended before the settings were written; the controller "
                           "keeps its settings.");
    // Any difference between the settings now connected and those OK compared against cancels the
    // write, because the change text no longer describes it.
    if (*connected != proposal->from)
        return std::string("The connection changed meanwhile; nothing was written. Press OK again to see "
                           "what would change.");
    const std::uint16_t word = line::packSettings(proposal->to);
    // The file is saved before the word is queued. A save failure therefore queues nothing.
    if (auto error = line::saveSettingsWord(folder_, word))
        return error;
    modbus::queueSettingsWord(link_, word);
    return std::nullopt;
}

std::optional<std::string> ComProtocolLogic::keptFileRefusal() const {
    if (!fileKept_)
        return std::nullopt;
    return "The settings were not saved, so that the settings file the program could not use stays "
           "as it is.\n" +
           keptReason_;
}

std::optional<std::string> ComProtocolLogic::loadSettings() {
    // Invalid keeps the file. Loaded unpacks the word. Any other status leaves `settings` at its
    // defaults, and those go into the dialog.
    const line::LoadedSettings loaded = line::loadSettingsWord(folder_);
    line::CommSettings settings;
    if (loaded.status == line::SettingsLoad::Invalid)
        return keepFile(loaded.error);
    if (loaded.status == line::SettingsLoad::Loaded) {
        settings = line::unpackSettings(loaded.word);
        // A word can unpack to a negative baud or parity index. That case is treated like an
        // unreadable file: it is kept, and the dialog and main window stay as they are.
        if (settings.baudIndex < 0 || settings.parityIndex < 0)
            return keepFile((folder_ / line::kSettingsFileName).string() + ": " +
                            std::to_string(loaded.word) + " names no " +
                            (settings.baudIndex < 0 ? "baud rate" : "parity") + " the dialog offers");
    }
    showSettings(settings);
    applyToMainWindow();
    return std::nullopt;
}

// Returns the reason itself, so callers can return it as the text to show.
std::string ComProtocolLogic::keepFile(const std::string& reason) {
    fileKept_ = true;
    keptReason_ = reason;
    return reason;
}

void ComProtocolLogic::settingsWordAcknowledged() {
    showSettings(line::unpackSettings(link_.settingsWord));
    applyToMainWindow();
}

void ComProtocolLogic::applyToMainWindow() {
    const line::CommSettings settings = dialogSettings();
    main_.setItemIndex("ComBaudrate", settings.baudIndex);
    main_.setItemIndex("ComParity", settings.parityIndex);
    main_.setItemIndex("ComDataLen", settings.dataLengthIndex);
    main_.setItemIndex("ComStopBit", settings.stopBitIndex);
    // The same controller at the address its settings give: the link takes it before the Addr box
    // shows it, so the box's change is no switch to another controller.
    linkSettings_.setStationAddress(settings.address);
    main_.setPosition("ComAddr", settings.address);
    main_.setChecked("ComProtocol", settings.modbusIndex != line::kRtu);
    followModbusFormat(main_, "ComDataLen", settings.modbusIndex);
    // Runs after the main window's boxes are set, because it reads them from `main_`.
    linkSettings_.takeStationAndFraming(main_);
}

std::optional<std::string> ComProtocolLogic::resetSettings() {
    // With a kept file, nothing is written, but the dialog and main window still go back to the
    // defaults and the refusal text is returned.
    auto error = keptFileRefusal();
    if (!error)
        error = line::saveSettingsWord(folder_, line::kDefaultSettingsWord);
    showSettings(line::CommSettings{});
    applyToMainWindow();
    return error;
}

} // namespace qlx8::app
