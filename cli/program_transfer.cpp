/*
 * Moves the ramp/soak program over a ControllerLink: readProgram reads whole blocks into
 * ProgramData, and writeProgramWords sends the chosen upload positions one register each, both
 * reporting progress after every step.
 */
#include "cli/program_transfer.h"

#include "cli/controller_link.h"
#include "modbus/request_builder.h"

#include <string>

namespace qlx8::cli {

using model::ProgramData;

ProgramData readProgram(ControllerLink& link, const std::function<void(int, int)>& progress) {
    ProgramData program;
    int done = 0;
    // Whole tables in one read each: the synchronous client takes long blocks.
    constexpr int kWholeTable = 64;
    // Blocks hold at most 64 words, so each table comes back in one read.
    for (const backup::ProgramBlock& block : backup::programBlocks(kWholeTable)) {
        backup::storeProgramWords(program, block, link.read(block.address, block.count));
        done += block.count;
        if (progress)
            progress(done, modbus::kProgramWordCount);
    }
    return program;
}

void writeProgramWords(ControllerLink& link, const ProgramData& program, const std::vector<int>& positions,
                       const std::function<void(int, int)>& progress) {
    const int total = static_cast<int>(positions.size());
    for (int i = 0; i < total; ++i) {
        const auto word = modbus::programWordAt(positions[static_cast<std::size_t>(i)], program);
        link.write(word->registerAddress, word->value);
        // Here progress must be set: unlike in readProgram, it is called without a check.
        progress(i + 1, total);
    }
}

} // namespace qlx8::cli
