#include "modbus/read_outcome.h"

#include "modbus/scan_steps.h"

#include <algorithm>

namespace qlx8::modbus {

namespace {

using model::ProgramTable;

constexpr int kHighestLevel = 4;
constexpr int kProgramReadSteps = 71; // the progress divisor of the program read

void alternateCycleStep(const RegisterWords& words, LinkState& link) {
    if (!link.alternateCycle) {
        if (words[0] == 1)
            link.refreshPass = true;
        link.alternateCycle = true;
        return;
    }
    link.alternatePhase = link.alternatePhase >= 2 ? 0 : link.alternatePhase + 1;
    link.alternateCycle = false;
}

void accessLevelStep(const RegisterWords& words, LinkState& link) {
    // A level the controller should not report is shown and scanned as level 0.
    const int level = words[0] <= kHighestLevel ? words[0] : 0;
    if (level != link.accessLevel) {
        link.refreshPass = true;
        link.accessLevel = level;
        if (level < 2)
            link.fullScan = true;
    }
    if (level == kHighestLevel && !link.secretReadRequested)
        link.iScanStep = kLastProgramStep;
}

// Where the eight words of a program read step go.
struct ProgramSlice {
    ProgramTable table;
    int firstEntry;
};

ProgramSlice programSliceOf(int step) {
    if (step < 65)
        return {ProgramTable::PatternSettings, 8 * (step - kFirstProgramStep)};
    if (step < 73)
        return {ProgramTable::SetValues, 8 * (step - 65)};
    return {ProgramTable::ExecTimes, 8 * (step - 73)};
}

constexpr std::uint32_t kAllProgramBlocks = (1u << (kLastProgramStep - kFirstProgramStep + 1)) - 1;

// The first block of the read still missing, as a scan step.
int firstMissingProgramStep(std::uint32_t blocks) {
    int step = kFirstProgramStep;
    while ((blocks & (1u << (step - kFirstProgramStep))) != 0)
        ++step;
    return step;
}

// The blocks are gathered apart from the table, which takes them all at once when every one of
// this read's 19 blocks arrived; a missing one is asked again.
void programReadStep(int step, const RegisterWords& words, LinkState& link, model::ProgramData& program,
                     LinkEvents& events) {
    events.programReadProgress(std::min(100, step * 100 / kProgramReadSteps));
    const ProgramSlice slice = programSliceOf(step);
    for (int i = 0; i < 8; ++i) {
        setTableEntry(link.programIncoming, slice.table,
                      static_cast<std::size_t>(slice.firstEntry) + static_cast<std::size_t>(i),
                      model::programEntry(slice.table, words[i]));
    }
    link.programTries = 0;
    link.programBlocksRead |= 1u << (step - kFirstProgramStep);
    if (step != kLastProgramStep)
        return;
    if (link.programBlocksRead != kAllProgramBlocks) {
        link.iScanStep = firstMissingProgramStep(link.programBlocksRead) - 1;
        return;
    }
    program = link.programIncoming;
    link.programReadActive = false;
    link.programBlocksRead = 0;
    events.programReadComplete();
}

} // namespace

std::string versionText(std::uint16_t word) {
    return std::to_string(word / 256) + "." + byteToHex(word % 256);
}

void applyReadOutcome(int step, const RegisterWords& words, int count, LinkState& link,
                      model::ProgramData& program, LinkEvents& events) {
    if (count < 1)
        return;
    if (step == 5)
        alternateCycleStep(words, link);
    else if (step == 6)
        accessLevelStep(words, link);
    else if (step == kLastSecretStep)
        link.secretReadRequested = false;
    else if (step == kLastParameterStep)
        endParameterPass(link);
    else if (step == kLastTuneStep && !link.tuneKeepsFullScan)
        link.fullScan = false;
    else if (step >= kFirstProgramStep && step <= kLastProgramStep && count >= 8 && link.programReadActive)
        programReadStep(step, words, link, program, events);
    else if (step == kVersionStep)
        events.showVersion(versionText(words[0]));
}

} // namespace qlx8::modbus
