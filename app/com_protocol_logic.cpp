#include "app/com_protocol_logic.h"

#include "app/settings_file.h"
#include "device/register_map.h"

#include <algorithm>

namespace qlx8::app {

CommSettings ComProtocolLogic::dialogSettings() const {
    return {dialog_.position("ComAddr"),    dialog_.itemIndex("ComBaudRate"),
            dialog_.itemIndex("ComParity"), dialog_.itemIndex("ComBitLen"),
            dialog_.itemIndex("ModBus"),    dialog_.itemIndex("ComStopBit")};
}

void ComProtocolLogic::showSettings(const CommSettings& settings) {
    dialog_.setPosition("ComAddr", std::clamp(settings.address, kMinAddress, kMaxAddress));
    dialog_.setItemIndex("ComBaudRate", settings.baudIndex);
    dialog_.setItemIndex("ComParity", settings.parityIndex);
    dialog_.setItemIndex("ComBitLen", settings.dataLengthIndex);
    dialog_.setItemIndex("ComStopBit", settings.stopBitIndex);
    dialog_.setItemIndex("ModBus", settings.modbusIndex);
    ModBusClick();
}

void ComProtocolLogic::ModBusClick() {
    const bool rtu = dialog_.itemIndex("ModBus") == kRtu;
    if (rtu)
        dialog_.setItemIndex("ComBitLen", kEightBits);
    dialog_.setEnabled("ComBitLen", !rtu);
}

void ComProtocolLogic::AsyCbClick() {
    if (!updatingFromDevice_)
        modbus::queueWrite(link_, device::kAutoSynchronize, dialog_.checked("AsyCb") ? 1 : 0);
    updatingFromDevice_ = false;
}

void ComProtocolLogic::showAutoSync(bool on) {
    updatingFromDevice_ = true;
    dialog_.setChecked("AsyCb", on);
    // The toolkit may or may not report the change as a click; either way the flag ends here.
    updatingFromDevice_ = false;
}

std::optional<std::string> ComProtocolLogic::OKBt1Click() {
    const CommSettings settings = withInterlocks(dialogSettings());
    if (!isComplete(settings))
        return std::string("Choose a baud rate, parity, data length, stop bits and Modbus format first.");
    showSettings(settings);
    if (auto error = keptFileRefusal())
        return error;
    const std::uint16_t word = packSettings(settings);
    if (auto error = saveSettingsWord(folder_, word))
        return error;
    if (!link_.connected) {
        applyToMainWindow();
        return std::nullopt;
    }
    link_.settingsWord = word;
    link_.settingsWordPending = true;
    link_.writePending = true;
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
    const LoadedSettings loaded = loadSettingsWord(folder_);
    CommSettings settings;
    if (loaded.status == SettingsLoad::Invalid)
        return keepFile(loaded.error);
    if (loaded.status == SettingsLoad::Loaded) {
        settings = unpackSettings(loaded.word);
        if (settings.baudIndex < 0 || settings.parityIndex < 0)
            return keepFile((folder_ / kSettingsFileName).string() + ": " + std::to_string(loaded.word) +
                            " names no " + (settings.baudIndex < 0 ? "baud rate" : "parity") +
                            " the dialog offers");
    }
    showSettings(settings);
    applyToMainWindow();
    return std::nullopt;
}

std::string ComProtocolLogic::keepFile(const std::string& reason) {
    fileKept_ = true;
    keptReason_ = reason;
    return reason;
}

void ComProtocolLogic::applyToMainWindow() {
    const CommSettings settings = dialogSettings();
    main_.setItemIndex("ComBaudrate", settings.baudIndex);
    main_.setItemIndex("ComParity", settings.parityIndex);
    main_.setItemIndex("ComDataLen", settings.dataLengthIndex);
    main_.setItemIndex("ComStopBit", settings.stopBitIndex);
    main_.setPosition("ComAddr", settings.address);
    main_.setChecked("ComProtocol", settings.modbusIndex != kRtu);
}

std::optional<std::string> ComProtocolLogic::resetSettings() {
    auto error = keptFileRefusal();
    if (!error)
        error = saveSettingsWord(folder_, kDefaultSettingsWord);
    showSettings(CommSettings{});
    applyToMainWindow();
    return error;
}

} // namespace qlx8::app
