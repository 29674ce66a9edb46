#include "cli/program_transfer.h"

#include "cli/controller_link.h"
#include "device/value_format.h"
#include "modbus/request_builder.h"

#include <string>

namespace qlx8::cli {

using program_editor::kPatternCount;
using program_editor::kStepCount;
using program_editor::ProgramData;
using program_editor::ProgramTable;

namespace {

constexpr std::uint16_t kPatternSettingsRead = 0x4668;
constexpr std::uint16_t kSetValuesRead = 0x2000;
constexpr std::uint16_t kExecTimesRead = 0x2080;

int signedWord(std::uint16_t word) {
    return word >= 0x8000 ? word - 0x10000 : word;
}

void readTable(ControllerLink& link, ProgramData& program, ProgramTable table, std::uint16_t base) {
    const std::size_t count = program_editor::entryCount(table);
    const std::vector<std::uint16_t> words = link.read(base, static_cast<int>(count));
    for (std::size_t i = 0; i < count; ++i)
        program_editor::setTableEntry(program, table, i, signedWord(words[i]));
}

std::string tenths(int value) {
    return device::formatValue(static_cast<std::uint16_t>(value & 0xFFFF), 1);
}

} // namespace

ProgramData readProgram(ControllerLink& link, const std::function<void(int, int)>& progress) {
    ProgramData program;
    int done = 0;
    for (const auto& [table, base] : {std::pair{ProgramTable::PatternSettings, kPatternSettingsRead},
                                      std::pair{ProgramTable::SetValues, kSetValuesRead},
                                      std::pair{ProgramTable::ExecTimes, kExecTimesRead}}) {
        readTable(link, program, table, base);
        done += static_cast<int>(program_editor::entryCount(table));
        if (progress)
            progress(done, modbus::kProgramWordCount);
    }
    return program;
}

std::vector<int> programPositionsToWrite(const ProgramData& wanted, const ProgramData* current) {
    std::vector<int> positions;
    for (int position = 0; position < modbus::kProgramWordCount; ++position) {
        const auto word = modbus::programWordAt(position, wanted);
        if (current == nullptr || word->value != modbus::programWordAt(position, *current)->value)
            positions.push_back(position);
    }
    return positions;
}

void writeProgramWords(ControllerLink& link, const ProgramData& program, const std::vector<int>& positions,
                       const std::function<void(int, int)>& progress) {
    const int total = static_cast<int>(positions.size());
    for (int i = 0; i < total; ++i) {
        const auto word = modbus::programWordAt(positions[static_cast<std::size_t>(i)], program);
        link.write(word->registerAddress, word->value);
        progress(i + 1, total);
    }
}

std::vector<std::string> programDifferences(const ProgramData& backup, const ProgramData& controller) {
    std::vector<std::string> lines;
    const auto compare = [&](const std::string& what, int a, int b, bool decimal) {
        if (a != b)
            lines.push_back("program " + what + ": " + (decimal ? tenths(a) : std::to_string(a)) +
                            " (file) / " + (decimal ? tenths(b) : std::to_string(b)) + " (controller)");
    };
    for (std::size_t p = 0; p < kPatternCount; ++p) {
        const std::string pattern = "pattern " + std::to_string(p);
        compare(pattern + " max-step", backup.maxStep[p], controller.maxStep[p], false);
        compare(pattern + " loop-count", backup.loopCount[p], controller.loopCount[p], false);
        compare(pattern + " link-pattern", backup.linkPattern[p], controller.linkPattern[p], false);
        for (std::size_t s = 0; s < kStepCount; ++s) {
            const std::string step = pattern + " step " + std::to_string(s);
            compare(step + " set-value", backup.setValue[p][s], controller.setValue[p][s], true);
            compare(step + " exec-time", backup.execTime[p][s], controller.execTime[p][s], false);
        }
    }
    return lines;
}

} // namespace qlx8::cli
