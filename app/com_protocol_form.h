#pragma once

#include "device/form_description.h"

namespace qlx8::app {

inline constexpr const char* kComProtocolCaption = "COMPORT PROTOCOL";

// The communication settings dialog ComProtocolDlg.
device::FormDescription comProtocolForm();

} // namespace qlx8::app
