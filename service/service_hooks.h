#pragma once

#include <functional>
#include <string>

namespace qlx8::service {

// What the service screens ask of the windows around them.
struct ServiceHooks {
    // Show (true) or close (false) the tune window and the secret window.
    std::function<void(bool shown)> showTuneWindow;
    std::function<void(bool shown)> showSecretWindow;
    // An entry was refused; the text says why, for the status bar.
    std::function<void(const std::string& reason)> refused;
    // What became of a service command (sent, confirmed, refused, done), for the status bar.
    std::function<void(const std::string& text)> told;
};

} // namespace qlx8::service
