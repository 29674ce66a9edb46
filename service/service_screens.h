#pragma once

#include "service/password_entry.h"
#include "service/secret_setup.h"
#include "service/service_hooks.h"
#include "service/tune_setup.h"

#include <string_view>

namespace qlx8::service {

// The password and lock boxes of the main window, the tune window and the secret window, on
// their control surfaces and the link they share with the main window.
class ServiceScreens {
public:
    ServiceScreens(device::ControlSurface& mainWindow, device::ControlSurface& tuneWindow,
                   device::ControlSurface& secretWindow, modbus::LinkState& link, ServiceHooks hooks)
        : hooks_(std::move(hooks)), secret_(secretWindow, mainWindow, link, hooks_),
          password_(mainWindow, link, secret_, hooks_), tune_(tuneWindow, link, hooks_) {}
    // The screens keep references to the hooks held here.
    ServiceScreens(const ServiceScreens&) = delete;
    ServiceScreens& operator=(const ServiceScreens&) = delete;

    PasswordEntry& password() { return password_; }
    TuneSetup& tune() { return tune_; }
    SecretSetup& secret() { return secret_; }

    // An answer of any scan step: the secret and tune steps are theirs.
    void decode(int step, const modbus::RegisterWords& words, int count) {
        secret_.decode(step, words, count);
        tune_.decode(step, words, count);
    }

    // Another controller was chosen on the open line: the tune and secret windows drop what they
    // hold of the old one.
    void controllerSwitched() {
        tune_.controllerSwitched();
        secret_.controllerSwitched();
    }

    // The controller echoed a write of the tune window.
    void tuneWriteAcknowledged(std::uint16_t address, std::uint16_t value) {
        tune_.writeConfirmed(address, value);
    }

    // An event of a tune or secret window control, by the handler its form names.
    void controlEvent(std::string_view handler, std::string_view control, int tag) {
        if (handler == "ValueTuneKeyPress")
            tune_.ValueTuneKeyPress(tag);
        else if (handler == "FuncCb1Click")
            tune_.FuncCb1Click(tag);
        else if (handler == "PowerRstBtClick")
            tune_.PowerRstBtClick(tag);
        else if (handler == "ChangeSecretKeyPress")
            secret_.ChangeSecretKeyPress(control);
        else if (handler == "Secret_Code1KeyPress")
            secret_.Secret_Code1KeyPress(tag);
    }

private:
    ServiceHooks hooks_;
    SecretSetup secret_; // before the lock box, which sends its unlocks
    PasswordEntry password_;
    TuneSetup tune_;
};

} // namespace qlx8::service
