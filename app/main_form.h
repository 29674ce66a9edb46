#pragma once

#include "device/form_description.h"

namespace qlx8::app {

inline constexpr const char* kMainCaption = "QLX-8 SETUP PROGRAM (V2.20 Version)";

// The main window MainProg as laid out for 1024 x 768.
device::FormDescription mainForm();

} // namespace qlx8::app
