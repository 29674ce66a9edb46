#pragma once

#include "device/control_surface.h"
#include "modbus/link_events.h"
#include "modbus/link_state.h"
#include "service/secret_table.h"
#include "service/service_hooks.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace qlx8::service {

// The secret window's logic: the controller's eight codes and its change dialogue, driven by
// the secret steps (7 to 11) of the scan. Every entry goes out as a pair write (code number,
// then value), after which the scan reads the secret steps once.
class SecretSetup {
public:
    SecretSetup(device::ControlSurface& window, device::ControlSurface& mainWindow, modbus::LinkState& link,
                const ServiceHooks& hooks)
        : window_(window), main_(mainWindow), link_(link), hooks_(hooks) {}

    void FormShow();
    // Another controller was chosen on the open line: its codes are locked until unlocked there,
    // so the window closes and the old controller's codes are emptied.
    void controllerSwitched();
    // Enter in ChangeSecret or CheckSecret: code number x 10000 + code.
    void ChangeSecretKeyPress(std::string_view control);
    // Enter in the code box with `tag` (0 to 7): its code again.
    void Secret_Code1KeyPress(int tag);
    // Asks the controller to unlock code `codeNumber` (1 to 8) with `code`; the answer that
    // follows opens the window, or says the code was wrong.
    void sendUnlock(int codeNumber, std::uint16_t code);

    // An answer of a secret step; other steps are ignored.
    void decode(int step, const modbus::RegisterWords& words, int count);

    const std::array<std::int32_t, kSecretCodeCount>& codes() const { return codes_; }

private:
    void showDialogueState(std::uint16_t state);
    void showUnlockResult(std::uint16_t result);
    void showCodes(const modbus::RegisterWords& words);
    void refuse(const std::string& reason) const;

    device::ControlSurface& window_;
    device::ControlSurface& main_;
    modbus::LinkState& link_;
    const ServiceHooks& hooks_;
    std::array<std::int32_t, kSecretCodeCount> codes_{};
    // An unlock went out whose result has not been read yet.
    bool unlockAwaited_ = false;
};

} // namespace qlx8::service
