#pragma once

#include "device/form_description.h"

namespace qlx8::device {

// The parameter and status panels of the main window, laid out for 1024 x 768 below the
// connection bar (which ends at y = 56): CONTROL across the width, then OPERATION (or LEVEL)
// beside INPUT, then STATUS beside ALARM. Each panel has one row per channel; channels 5 to 8
// sit in a sub-panel so that a four-channel controller can hide them at once.
void addMainPanels(FormDescription& form);

} // namespace qlx8::device
