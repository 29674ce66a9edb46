#pragma once

#include "program_editor/program_data.h"

#include <functional>
#include <string>
#include <vector>

namespace qlx8::cli {

class ControllerLink;

// The ramp/soak program as the controller holds it: pattern settings, set values and execute
// times read from their read blocks (signed 16-bit words). `progress` gets (entries read, 152)
// after each block.
program_editor::ProgramData readProgram(ControllerLink& link,
                                        const std::function<void(int, int)>& progress = {});

// Upload positions (0..151) whose word differs between two programs; all of them without `current`.
std::vector<int> programPositionsToWrite(const program_editor::ProgramData& wanted,
                                         const program_editor::ProgramData* current);

// Writes the words of the given upload positions in order, each confirmed by its echo (a lost
// word is sent again by the client's retries); `progress` gets (done, total) after each.
void writeProgramWords(ControllerLink& link, const program_editor::ProgramData& program,
                       const std::vector<int>& positions, const std::function<void(int, int)>& progress);

// Human-readable differences between two programs ("pattern 2 step 3 set value: 23.5 / 20.0").
std::vector<std::string> programDifferences(const program_editor::ProgramData& backup,
                                            const program_editor::ProgramData& controller);

} // namespace qlx8::cli
