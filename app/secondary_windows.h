#pragma once

#include "device/form_window.h"

namespace qlx8::app {

// The windows that start-up creates after the main window, in this order.
// They live for the whole run and are shown and hidden, never destroyed.
struct WindowShell {
    const char* name;
    const char* caption;
    int width;
    int height;
};

inline constexpr WindowShell kTune{"TUNE", "TUNE SETUP", 640, 480};
inline constexpr WindowShell kSecret{"SECRET", "SECRET SETUP", 420, 360};

device::FormDescription shellForm(const WindowShell& shell);

} // namespace qlx8::app
