#pragma once

#include "app/t_main_prog.h"

#include <memory>

namespace qlx8::app {

// Creates the five windows in their order: the main window (which builds its
// state), then the settings dialog, tune, secret and program windows, owned by
// the main window and hidden until asked for. roomWidth/Height: the room the main window has on
// its screen, for scaling it.
std::unique_ptr<TMainProg> createWindows(int roomWidth, int roomHeight);

// The same, for the room a window has on the primary screen.
std::unique_ptr<TMainProg> createWindows();

} // namespace qlx8::app
