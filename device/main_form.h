#pragma once

#include "device/form_description.h"

#include "qlx8_version.h"

namespace qlx8::device {

inline constexpr const char* kMainCaption = "QLX-8 SETUP PROGRAM (V" QLX8_VERSION " Version)";

// The form of the main window MainProg, laid out for 1024 x 768 with the
// status bar below it.
FormDescription mainForm();

} // namespace qlx8::device
