#pragma once

#include "device/control_surface.h"
#include "device/device_hooks.h"
#include "device/device_state.h"
#include "device/status_controls.h"
#include "modbus/link_events.h"
#include "modbus/link_state.h"

#include <string>

namespace qlx8::device {

// Turns the answers of the status steps (0 to 6) and parameter steps (12 to 48) of the scan into
// the main window's texts, gauges, lamps, combo selections and button states, and keeps the
// per-channel state that the display and the edit handlers need. It also detects from the
// present values how many channels the controller has: the four-channel flag is the link's
// programNotFound ("Not found" answered), the six-channel flag its channelVariant; connecting
// clears both.
class MainDecoder {
public:
    MainDecoder(ControlSurface& surface, DeviceState& state, DeviceHooks hooks = {})
        : surface_(surface), state_(state), hooks_(std::move(hooks)), status_(surface) {}

    // One accepted function 03 answer; `count` words of `words` are new. Steps outside 0..6 and
    // 12..48 are not the main window's and are ignored.
    void decode(int step, modbus::LinkState& link, const modbus::RegisterWords& words, int count);

    // Timer1: the AT lamps of tuning channels show on odd counts and hide on even ones; a lamp
    // whose value is not current stays as it is.
    void blinkLamps(int blinkCounter, int channelCount);

private:
    void decodeStatus(int step, modbus::LinkState& link, const modbus::RegisterWords& words);
    void decodeParameters(int step, modbus::LinkState& link, const modbus::RegisterWords& words);
    void showPresentValues(modbus::LinkState& link, const modbus::RegisterWords& words);
    void detectFromChannel8(modbus::LinkState& link, std::uint16_t word);
    void showStatusBits(modbus::LinkState& link, const modbus::RegisterWords& words);
    void storeAlternate(int step, const modbus::LinkState& link, const modbus::RegisterWords& words);
    void showUnit(std::uint16_t word);
    std::string programDisplay(int n) const;
    void showAlarmModes(const modbus::LinkState& link, const modbus::RegisterWords& words);
    void showAlarmValues(int step, const modbus::LinkState& link, const modbus::RegisterWords& words);
    void showDisableMask(std::uint16_t mask);
    void showAutoSync(std::uint16_t word);
    // A value in a display box, and a lamp lit or not, just read.
    void showValue(ControlHandle control, const std::string& text);
    void showLamp(ControlHandle control, bool lit);
    // Writes a value into an edit box, clearing a refused-entry mark, unless the user is typing
    // in it: the value is kept for Esc and the typed text is left alone.
    void showField(const std::string& name, const std::string& text);
    void selectItem(const std::string& name, std::uint16_t word, std::size_t items);

    ControlSurface& surface_;
    DeviceState& state_;
    DeviceHooks hooks_;
    StatusControls status_;
};

} // namespace qlx8::device
