#pragma once

#include "model/program_data.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qlx8::backup {

// Upload positions (0..151) whose word differs between two programs; all of them without `current`.
std::vector<int> programPositionsToWrite(const model::ProgramData& wanted, const model::ProgramData* current);

// One program value that differs between a file and a controller.
struct ProgramDifference {
    std::string what; // "pattern 2 step 3 set-value"
    std::string fileValue;
    std::string controllerValue;
    int position = 0; // the upload position that writes it
};

std::vector<ProgramDifference> programDifferencesOf(const model::ProgramData& file,
                                                    const model::ProgramData& controller);

// The same as lines ("program pattern 2 step 3 set-value: 23.5 (file) / 20.0 (controller)").
std::vector<std::string> programDifferences(const model::ProgramData& backup,
                                            const model::ProgramData& controller);

// The reads that cover the program's pattern settings, set values and execute times, each at most
// `maxCount` words long.
struct ProgramBlock {
    model::ProgramTable table;
    std::size_t first = 0; // the table entry the block starts at
    std::uint16_t address = 0;
    int count = 0;
};
std::vector<ProgramBlock> programBlocks(int maxCount);
// Stores the words read for `block` (set values signed, the other entries unsigned words).
void storeProgramWords(model::ProgramData& program, const ProgramBlock& block,
                       const std::vector<std::uint16_t>& words);

} // namespace qlx8::backup
