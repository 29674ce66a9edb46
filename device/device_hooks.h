#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace qlx8::device {

// What decoding and editing tell the windows around the main window. Every hook may be empty.
struct DeviceHooks {
    // The controller's auto-synchronize setting was read and differs from the last one: the
    // settings dialog ticks (true) or clears its AsyCb check box without writing it back.
    std::function<void(bool on)> autoSyncRead;
    // Start patterns (startStep false) or start steps (true) of all eight channels were read:
    // the program editor selects the entry of the channel it shows.
    std::function<void(bool startStep, const std::array<std::uint16_t, 8>& words)> programStartRead;
    // A value typed into the edit box `control` was refused; the reason goes to the main
    // window's status bar.
    std::function<void(const std::string& control, const std::string& reason)> entryRefused;
};

} // namespace qlx8::device
