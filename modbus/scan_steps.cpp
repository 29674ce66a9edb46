/*
 * Maps each scan step to the block of holding registers it reads. Steps 0 to 64 use a fixed table,
 * the program's set values and execute times use computed eight-register blocks, and any other
 * step reads the version register. In an alternate cycle, steps 1, 4 and 5 read other blocks
 * chosen by the phase. A table count of 0 is filled with the channel count at lookup.
 */
#include "modbus/scan_steps.h"

#include <array>

namespace qlx8::modbus {

namespace {

// A count of 0 stands for the channel count N.
constexpr int kN = 0;

struct StepEntry {
    std::uint16_t address;
    // Number of registers read; kN is replaced by the context's channel count when the step is
    // looked up.
    int count;
};

// The array index is the step number, so inserting an entry shifts every later step, and the
// trailing range comments with it.
constexpr std::array<StepEntry, 65> kSteps0To64{{
    {0x4700, kN}, {0x4708, kN}, {0x4770, kN}, {0x4778, kN}, {0x4630, kN}, {0x481E, 1},  {0x4644, 1}, // 0-6
    {0x4640, 1},  {0x4641, 1},  {0x4642, 1},  {0x4643, 1},  {0x4645, 8},                             // 7-11
    {0x47D8, kN}, {0x47B8, kN}, {0x47A8, 8},  {0x47B0, 8},  {0x47A0, kN}, {0x4710, kN},              // 12-17
    {0x4718, kN}, {0x4720, kN}, {0x4728, kN}, {0x4730, kN}, {0x4738, kN}, {0x4740, kN},              // 18-23
    {0x4748, kN}, {0x47C8, kN}, {0x47D0, kN}, {0x4880, kN}, {0x4888, kN}, {0x4758, kN},              // 24-29
    {0x4750, kN}, {0x4760, kN}, {0x4768, kN}, {0x4620, kN}, {0x4628, kN}, {0x47C0, 8},               // 30-35
    {0x4780, 8},  {0x4788, 8},  {0x4890, 8},  {0x4770, 8},  {0x4778, 8},  {0x47E0, 8},               // 36-41
    {0x4708, kN}, {0x4790, 8},  {0x4798, 8},  {0x47E8, 8},  {0x47F8, 1},  {0x1998, kN},              // 42-47
    {0x47F6, 1},  {0x4811, 1},  {0x4812, 1},  {0x4814, 1},  {0x4815, 1},  {0x480A, 1},               // 48-53
    {0x480B, 1},  {0x4817, 1},  {0x4818, 1},  {0x4819, 1},  {0x481A, 1},  {0x4821, 1},               // 54-59
    {0x4824, 1},  {0x4808, 1},  {0x4668, 8},  {0x4670, 8},  {0x4678, 8},                             // 60-64
}};

constexpr std::uint16_t kSetValueTable = 0x2000; // steps 65-72
constexpr std::uint16_t kExecTimeTable = 0x2080; // steps 73-80
constexpr std::uint16_t kVersionRegister = 0x47F1;

// Alternate blocks of steps 1 and 5 by phase; step 4 always reads the CT currents.
constexpr std::array<std::uint16_t, 3> kAlternateStep1{0x4610, 0x4708, 0x4600};
constexpr std::array<std::uint16_t, 3> kAlternateStep5{0x4618, 0x4708, 0x4608};
constexpr ReadBlock kCtCurrents{0x4826, 4};
constexpr ReadBlock kTemperatureUnit{0x10F0, 1};

ReadBlock alternateBlock(int step, const ScanContext& context) {
    // A phase outside 0..2 reads as phase 0 rather than indexing past the arrays.
    const int phase = context.alternatePhase >= 0 && context.alternatePhase < 3 ? context.alternatePhase : 0;
    if (step == 1)
        return {kAlternateStep1[phase], context.channelCount};
    if (step == 4)
        return kCtCurrents;
    // Only at access level 0 in phase 1 does step 5 read the temperature unit register instead of
    // its phase block.
    if (phase == 1 && context.accessLevel == 0)
        return kTemperatureUnit;
    return {kAlternateStep5[phase], context.channelCount};
}

} // namespace

ReadBlock readBlockOf(int step, const ScanContext& context) {
    // Step 4 is included so that the alternate cycle reads the CT currents in its place.
    const bool alternate = context.alternateCycle && (step == 1 || step == 4 || step == 5);
    if (alternate)
        return alternateBlock(step, context);
    if (step >= 0 && step < static_cast<int>(kSteps0To64.size())) {
        const StepEntry& entry = kSteps0To64[step];
        return {entry.address, entry.count == kN ? context.channelCount : entry.count};
    }
    if (step >= 65 && step <= 72)
        return {static_cast<std::uint16_t>(kSetValueTable + 8 * (step - 65)), 8};
    if (step >= 73 && step <= kLastProgramStep)
        return {static_cast<std::uint16_t>(kExecTimeTable + 8 * (step - 73)), 8};
    // Any step past these ranges, and any negative step, reads one word at the version register.
    return {kVersionRegister, 1};
}

} // namespace qlx8::modbus
