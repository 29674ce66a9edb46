#pragma once

#include "device/control_surface.h"
#include "modbus/link_events.h"
#include "modbus/link_state.h"

#include <cstdint>

namespace qlx8::service {

// The tune window's logic: calibration values, function items and service commands, all
// written through the scan engine with the calibration key first, and the display of the
// tune steps (49 to 61) of the scan.
class TuneSetup {
public:
    TuneSetup(device::ControlSurface& window, modbus::LinkState& link) : window_(window), link_(link) {}

    // Shown: from now on the engine keys the writes. Closed: a running command is no longer
    // followed.
    void FormShow();
    void FormClose();
    // Enter in the calibration box with `tag` (1 to 11).
    void ValueTuneKeyPress(int tag);
    // A function-item box with `tag` (its bit) changed.
    void FuncCb1Click(int tag);
    // A service-command button with `tag` (12 to 19).
    void PowerRstBtClick(int tag);

    // An answer of a tune step (49 to 61); other steps are ignored.
    void decode(int step, const modbus::RegisterWords& words, int count);

    std::uint16_t functionWord() const { return functionWord_; }

private:
    void showFunctionItems(std::uint16_t word);

    device::ControlSurface& window_;
    modbus::LinkState& link_;
    std::uint16_t functionWord_ = 0;
    bool functionEchoGuard_ = false; // a box is being set from the controller's word
};

} // namespace qlx8::service
