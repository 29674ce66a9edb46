#pragma once

#include "device/control_surface.h"
#include "modbus/link_state.h"
#include "service/secret_setup.h"
#include "service/service_hooks.h"

namespace qlx8::service {

// The main window's two hidden boxes: the password box behind the firmware version, whose
// codes open and close the tune window, and the lock box behind "Secret Setup", whose number
// asks the controller to unlock its secret codes.
class PasswordEntry {
public:
    PasswordEntry(device::ControlSurface& mainWindow, modbus::LinkState& link, SecretSetup& secret,
                  const ServiceHooks& hooks)
        : main_(mainWindow), link_(link), secret_(secret), hooks_(hooks) {}

    // Double click on the version panel: the password box takes its place.
    void VersionPLDblClick();
    // Every change of the password box's text.
    void PasswordChange();
    // "Secret Setup": the lock box takes the button's place.
    void SecretSetupBtClick();
    // Enter in the lock box.
    void LockPasswordKeyPress();

private:
    void closePasswordPanel();

    device::ControlSurface& main_;
    modbus::LinkState& link_;
    SecretSetup& secret_;
    const ServiceHooks& hooks_;
};

} // namespace qlx8::service
