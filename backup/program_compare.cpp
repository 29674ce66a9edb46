/*
 * Compares two programs and maps the program tables onto read blocks. programPositionsToWrite
 * walks the upload positions word by word. programDifferencesOf walks the three tables entry by
 * entry and tags each differing entry with the position that writes it. programBlocks splits each
 * table into reads of at most maxCount words, and storeProgramWords puts the words read for one
 * such block back into a ProgramData, starting at the block's first entry.
 */
#include "backup/program_compare.h"

#include "device/value_format.h"
#include "modbus/request_builder.h"

#include <algorithm>

namespace qlx8::backup {

using model::kPatternCount;
using model::kStepCount;
using model::ProgramData;
using model::ProgramTable;

namespace {

// The read address of each table's first entry; programBlocks adds the entry index, so set value
// entry 5 is read at 0x2005.
constexpr std::uint16_t kPatternSettingsRead = 0x4668;
constexpr std::uint16_t kSetValuesRead = 0x2000;
constexpr std::uint16_t kExecTimesRead = 0x2080;

std::string tenths(int value) {
    // Set values are kept as ints; the low 16 bits are formatted with one decimal place, so 235
    // becomes 23.5.
    return device::formatValue(static_cast<std::uint16_t>(value & 0xFFFF), 1);
}

} // namespace

std::vector<int> programPositionsToWrite(const ProgramData& wanted, const ProgramData* current) {
    std::vector<int> positions;
    for (int position = 0; position < modbus::kProgramWordCount; ++position) {
        // programWordAt is dereferenced for every position below kProgramWordCount, so it must
        // give a word for each of them, for both programs.
        const auto word = modbus::programWordAt(position, wanted);
        if (current == nullptr || word->value != modbus::programWordAt(position, *current)->value)
            positions.push_back(position);
    }
    return positions;
}

std::vector<ProgramDifference> programDifferencesOf(const ProgramData& file, const ProgramData& controller) {
    std::vector<ProgramDifference> found;
    // Reads the same entry from both programs and formats both sides alike: set values as tenths,
    // pattern settings and execute times as plain integers.
    const auto compare = [&](const std::string& what, ProgramTable table, std::size_t index) {
        const int a = *model::tableEntry(file, table, index);
        const int b = *model::tableEntry(controller, table, index);
        const bool decimal = table == ProgramTable::SetValues;
        if (a != b)
            found.push_back({what, decimal ? tenths(a) : std::to_string(a),
                             decimal ? tenths(b) : std::to_string(b),
                             modbus::programPositionOf(table, index)});
    };
    for (std::size_t p = 0; p < kPatternCount; ++p) {
        const std::string pattern = "pattern " + std::to_string(p);
        // The pattern settings table holds three runs of kPatternCount entries (max-step, then
        // loop-count, then link-pattern), so pattern p's loop count is entry kPatternCount + p.
        compare(pattern + " max-step", ProgramTable::PatternSettings, p);
        compare(pattern + " loop-count", ProgramTable::PatternSettings, kPatternCount + p);
        compare(pattern + " link-pattern", ProgramTable::PatternSettings, 2 * kPatternCount + p);
        for (std::size_t s = 0; s < kStepCount; ++s) {
            const std::string step = pattern + " step " + std::to_string(s);
            // Set values and execute times hold kStepCount entries per pattern, so pattern 2 step
            // 3 is entry 2 * kStepCount + 3.
            compare(step + " set-value", ProgramTable::SetValues, p * kStepCount + s);
            compare(step + " exec-time", ProgramTable::ExecTimes, p * kStepCount + s);
        }
    }
    return found;
}

std::vector<std::string> programDifferences(const ProgramData& backup, const ProgramData& controller) {
    std::vector<std::string> lines;
    for (const ProgramDifference& d : programDifferencesOf(backup, controller))
        lines.push_back("program " + d.what + ": " + d.fileValue + " (file) / " + d.controllerValue +
                        " (controller)");
    return lines;
}

std::vector<ProgramBlock> programBlocks(int maxCount) {
    std::vector<ProgramBlock> blocks;
    for (const auto& [table, base] : {std::pair{ProgramTable::PatternSettings, kPatternSettingsRead},
                                      std::pair{ProgramTable::SetValues, kSetValuesRead},
                                      std::pair{ProgramTable::ExecTimes, kExecTimesRead}}) {
        const std::size_t total = model::entryCount(table);
        // Each table is cut into consecutive blocks: with maxCount 100 and a table of 250 entries,
        // the blocks start at 0, 100 and 200 with counts 100, 100 and 50.
        for (std::size_t first = 0; first < total; first += static_cast<std::size_t>(maxCount)) {
            const auto count =
                static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(maxCount), total - first));
            blocks.push_back({table, first, static_cast<std::uint16_t>(base + first), count});
        }
    }
    return blocks;
}

void storeProgramWords(ProgramData& program, const ProgramBlock& block,
                       const std::vector<std::uint16_t>& words) {
    // Stops at the shorter of the answer and the block, so a short answer leaves the remaining
    // entries as they were and extra words are ignored.
    for (std::size_t i = 0; i < words.size() && i < static_cast<std::size_t>(block.count); ++i)
        model::setTableEntry(program, block.table, block.first + i,
                             model::programEntry(block.table, words[i]));
}

} // namespace qlx8::backup
