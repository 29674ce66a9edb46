#pragma once

#include "device/control_surface.h"
#include "modbus/link_events.h"
#include "modbus/link_state.h"
#include "service/service_hooks.h"
#include "service/tune_table.h"

#include <cstdint>
#include <optional>

namespace qlx8::service {

// The tune window's logic: calibration values, function items and service commands, all
// written through the scan engine with the calibration key first, and the display of the
// tune steps (49 to 61) of the scan.
class TuneSetup {
public:
    TuneSetup(device::ControlSurface& window, modbus::LinkState& link, const ServiceHooks& hooks)
        : window_(window), link_(link), hooks_(hooks) {}

    // Shown: from now on the engine keys the writes. Closed: a running command is no longer
    // followed.
    void FormShow();
    // Another controller was chosen on the open line: the window closes, its boxes are emptied
    // and a command sent to the old controller is no longer followed.
    void controllerSwitched();
    void FormClose();
    // Enter in the calibration box with `tag` (1 to 11).
    void ValueTuneKeyPress(int tag);
    // A function-item box with `tag` (its bit) changed.
    void FuncCb1Click(int tag);
    // A service-command button with `tag` (12 to 19). What becomes of the command (sent,
    // confirmed or refused, and a tune command done) is told through the hooks.
    void PowerRstBtClick(int tag);
    // The controller echoed (`confirmed`) or refused a tune-window write to `address`.
    void writeAnswered(std::uint16_t address, bool confirmed);

    // An answer of a tune step (49 to 61) shows its value; every answer also tells whether a
    // function-item write was dropped unconfirmed.
    void decode(int step, const modbus::RegisterWords& words, int count);
    // The controller echoed a write of the window (a service command's is told as confirmed).
    void writeConfirmed(std::uint16_t address, std::uint16_t value);

    // The function word the controller last reported, by a read or by the echo of a write.
    std::uint16_t functionWord() const { return functionWord_; }

private:
    // The word a function-item click changes: the newest word still waiting to go out, else the
    // controller's.
    std::uint16_t baseFunctionWord() const;
    std::optional<std::uint16_t> waitingFunctionWord() const;
    // A function-item write that ended without its echo (refused, or dropped as the link ended):
    // the boxes go back to the controller's word, and the status bar says so.
    void noticeUnconfirmedFunctionWrite();
    void showFunctionItems(std::uint16_t word);
    // A message for the window's message line and the main window's status bar: what became of a
    // service command (`tell`), or why an entry or change did not go through (`refuse`).
    void tell(const std::string& text) const;
    void refuse(const std::string& reason) const;

    device::ControlSurface& window_;
    modbus::LinkState& link_;
    const ServiceHooks& hooks_;
    // The service command sent last, until the controller answers it (and a tune command until
    // it is done).
    const ServiceCommand* awaited_ = nullptr;
    std::uint16_t functionWord_ = 0;
    std::optional<std::uint16_t> queuedFunctionWord_; // the last word a click queued, until it ends
    bool functionEchoGuard_ = false;                  // a box is being set from the controller's word
};

} // namespace qlx8::service
