#pragma once

#include "device/form_description.h"

namespace qlx8::service {

// The secret window SECRET ("SECRET SETUP"): the eight codes and the change boxes.
device::FormDescription secretForm();

} // namespace qlx8::service
