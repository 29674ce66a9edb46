#pragma once

#include "modbus/link_state.h"

#include <string>
#include <vector>

namespace qlx8::app {

// A queued write as the user made it: the control and the value, as in "PB1 77.7" or "RUN2".
std::string describeWrite(const modbus::PendingWrite& write);

// Takes every edit the controller has not confirmed off the link, so that none is sent later
// on its own, and names them. A secret code entry and new line settings not yet written count as
// edits too.
std::vector<std::string> takeUnwrittenEdits(modbus::LinkState& link);

// The status bar's line for edits that were dropped: "Not written: PB1 77.7", or with several
// "Not written (3): PB1 77.7, TI1 240, RUN2". Empty when nothing was dropped.
std::string unwrittenSummary(const std::vector<std::string>& edits);

} // namespace qlx8::app
