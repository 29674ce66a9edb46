#pragma once

#include "modbus/link_state.h"

#include <string>
#include <vector>

namespace qlx8::app {

// A queued write as the user made it: the control and the value, as in "PB1 77.7" or "RUN2".
std::string describeWrite(const modbus::PendingWrite& write);

// Edits the controller has not confirmed, as they were taken off the link.
struct DroppedEdits {
    std::vector<std::string> unconfirmed; // sent, the controller's echo never came: may have landed
    std::vector<std::string> notWritten;  // never sent
    bool empty() const { return unconfirmed.empty() && notWritten.empty(); }
};

// Takes every edit the controller has not confirmed off the link, so that none is sent later
// on its own, and names them. A secret code entry and new line settings not yet written count as
// edits too. A write sent to `station` whose echo has not come is named apart: it may have landed.
DroppedEdits takeUnwrittenEdits(modbus::LinkState& link, std::uint8_t station);

// The status bar's line for edits that were dropped: "Sent, not confirmed: PB1 77.7", "Not written:
// PB1 77.7", or with several "Not written (3): PB1 77.7, TI1 240, RUN2". Empty when nothing was
// dropped.
std::string unwrittenSummary(const DroppedEdits& edits);

} // namespace qlx8::app
