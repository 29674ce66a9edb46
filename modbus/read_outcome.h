#pragma once

#include "modbus/link_events.h"
#include "modbus/link_state.h"
#include "model/program_data.h"

namespace qlx8::modbus {

// The flags a read answer sets for the scan itself, the firmware version and
// the ramp/soak program read; called after the windows decoded the answer.
void applyReadOutcome(int step, const RegisterWords& words, int count, LinkState& link,
                      model::ProgramData& program, LinkEvents& events);

// The version word as "major.minor" with the minor in hex (0x0140 gives "1.40").
std::string versionText(std::uint16_t word);

} // namespace qlx8::modbus
