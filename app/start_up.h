#pragma once

#include "app/t_main_prog.h"

#include <memory>

namespace qlx8::app {

// Creates the five windows in their order: the main window (which builds its
// state), then the settings dialog, tune, secret and program windows, owned by
// the main window and hidden until asked for.
std::unique_ptr<TMainProg> createWindows(int screenWidth, int screenHeight);

} // namespace qlx8::app
