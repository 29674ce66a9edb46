#pragma once

#include "device/form_description.h"

namespace qlx8::service {

// The tune window TUNE ("TUNE SETUP"): eleven calibration boxes, the function items and the
// eight service commands.
device::FormDescription tuneForm();

} // namespace qlx8::service
