#pragma once

#include "backup/program_compare.h"
#include "model/program_data.h"

#include <functional>
#include <string>
#include <vector>

namespace qlx8::cli {

class ControllerLink;

using backup::programDifferences;
using backup::programPositionsToWrite;

// The ramp/soak program as the controller holds it: pattern settings, set values and execute
// times read from their read blocks (set values signed, the other entries unsigned words).
// `progress` gets (entries read, 152)
// after each block.
model::ProgramData readProgram(ControllerLink& link, const std::function<void(int, int)>& progress = {});

// Writes the words of the given upload positions in order, each confirmed by its echo (a lost
// word is sent again by the client's retries); `progress` gets (done, total) after each.
void writeProgramWords(ControllerLink& link, const model::ProgramData& program,
                       const std::vector<int>& positions, const std::function<void(int, int)>& progress);

} // namespace qlx8::cli
