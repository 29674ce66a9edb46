/*
 * Checks request framing and the map from the program tables to upload words. buildReadRequest and
 * buildWriteRequest build a Frame for a station, register and count or value, in ASCII or RTU
 * mode. A write frame must pass validateResponse as its own echo. programWordAt, setTableEntry,
 * tableEntry and programPositionOf tie the three tables of model::ProgramData (per-pattern
 * settings, set values and execute times) to the word positions of an upload and their register
 * addresses.
 */
#include "modbus/request_builder.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

namespace qlx8::modbus {
namespace {

using namespace std::string_literals;

// An ASCII frame is ':', then the hex of station, function, address and count or value, then an
// LRC byte and CR LF. In the first case 01+03+47+00+00+08 = 0x53, and its two's complement, 0xAD,
// closes the frame. The write case sums to 0x1B1, whose low byte 0xB1 gives 0x4F. RTU frames carry
// the same bytes raw, followed by two CRC bytes.
TEST(BuildRequest, FramesInBothModes) {
    struct Case {
        const char* name;
        Frame frame;
        Frame expected;
    } const cases[] = {
        {"read eight present values", buildReadRequest(1, 0x4700, 8, Mode::Ascii), ":010347000008AD\r\n"},
        {"read eight present values rtu", buildReadRequest(1, 0x4700, 8, Mode::Rtu),
         "\x01\x03\x47\x00\x00\x08\x50\xB8"s},
        {"read from station 247", buildReadRequest(247, 0x4644, 1, Mode::Ascii), ":F703464400017B\r\n"},
        {"read 255 registers, high byte of count 00", buildReadRequest(1, 0x2000, 255, Mode::Ascii),
         ":0103200000FFDD\r\n"},
        // -12.5 in range low of channel 1, sent as 0xFF83.
        {"write range low", buildWriteRequest(1, 0x1018, 0xFF83, Mode::Ascii), ":01061018FF834F\r\n"},
        {"write range low rtu", buildWriteRequest(1, 0x1018, 0xFF83, Mode::Rtu),
         "\x01\x06\x10\x18\xFF\x83\x0D\x5C"s},
        {"write with upper-case letters", buildWriteRequest(1, 0x47F1, 0x5A3C, Mode::Ascii),
         ":010647F15A3C2B\r\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.frame, c.expected) << c.name;
    }
}

TEST(BuildRequest, WriteIsEchoedAsAValidResponse) {
    // The controller echoes a single-register write unchanged, so our own frame must validate.
    for (const Mode mode : {Mode::Ascii, Mode::Rtu}) {
        // Station 3 is passed as the expected station. The bytes that come back are the frame's
        // fields without the framing or checksum.
        const Response echo = validateResponse(buildWriteRequest(3, 0x10DD, 3, mode), mode, 3);
        ASSERT_TRUE(echo.valid);
        EXPECT_EQ(echo.bytes, (std::vector<std::uint8_t>{3, 6, 0x10, 0xDD, 0, 3}));
    }
}

// Fills every entry with a value unique to its place, so a wrong lookup shows up. Pattern p, step
// s has set value 1000 + 8p + s and execute time 500 + 8p + s. The links of patterns 0..7 are 1
// through 8.
model::ProgramData numberedProgram() {
    model::ProgramData program;
    for (std::size_t p = 0; p < model::kPatternCount; ++p) {
        program.maxStep[p] = static_cast<int>(p);
        program.loopCount[p] = static_cast<int>(10 + p);
        program.linkPattern[p] = static_cast<int>(p + 1) % 10;
        for (std::size_t s = 0; s < model::kStepCount; ++s) {
            program.setValue[p][s] = static_cast<int>(1000 + p * 8 + s);
            program.execTime[p][s] = static_cast<int>(500 + p * 8 + s);
        }
    }
    return program;
}

TEST(ProgramWordAt, WalksTheThreeTablesAndSendsNoEntryItsWordCannotCarry) {
    model::ProgramData program = numberedProgram();
    program.setValue[0][0] = -12;
    program.setValue[7][6] = 40000;
    program.setValue[7][5] = -40000;
    program.loopCount[1] = -1;
    program.maxStep[2] = 0x8000;
    program.execTime[7][6] = 70000;
    program.execTime[7][4] = 40000;
    // Each position's register is 0x4668 plus the position. Positions 0..7 are max steps, 8..15
    // loop counts and 16..23 link patterns. After that, set values and execute times alternate: 24
    // + 2k carries set value k (pattern k / 8, step k % 8) and 25 + 2k carries its execute time.
    // Set values go out as signed words, so -12 becomes 0xFFF4 and both 40000 and -40000 are
    // withheld. All other entries go out as unsigned words, so 0x8000 and 40000 are sent while -1
    // and 70000 are withheld.
    struct Case {
        const char* name;
        int position;
        std::uint16_t registerAddress;
        std::optional<std::uint16_t> value; // nothing: not sent
    } const cases[] = {
        {"first max step", 0, 0x4668, 0},
        {"max step of 0x8000 and more", 2, 0x466A, 0x8000},
        {"last max step", 7, 0x466F, 7},
        {"first loop count", 8, 0x4670, 10},
        {"negative loop count", 9, 0x4671, std::nullopt},
        {"last link pattern", 23, 0x467F, 8},
        {"first set value, negative", 24, 18048, 0xFFF4},
        {"first execute time", 25, 18049, 500},
        {"second set value", 26, 18050, 1001},
        {"set value below 16 bits", 24 + 2 * 61, 0x46FA, std::nullopt},
        {"set value above 16 bits", 24 + 2 * 62, 0x46FC, std::nullopt},
        {"execute time of 0x8000 and more", 25 + 2 * 60, 0x46F9, 40000},
        {"execute time above 16 bits", 25 + 2 * 62, 0x46FD, std::nullopt},
        {"last execute time", 151, 0x46FF, 563},
    };
    for (const auto& c : cases) {
        const auto word = programWordAt(c.position, program);
        EXPECT_EQ(word.has_value(), c.value.has_value()) << c.name;
        if (!word || !c.value)
            continue;
        EXPECT_EQ(word->registerAddress, c.registerAddress) << c.name;
        EXPECT_EQ(word->value, *c.value) << c.name;
    }
}

// Table indexes run pattern by pattern. In PatternSettings, index 9 is the loop count of pattern 1
// and index 23 is the last link pattern. In the step tables, index 19 is pattern 2, step 3. An
// index past the end is refused by both accessors, and the data is left unchanged.
TEST(ProgramTables, ReadBlocksLandInTheirFields) {
    using model::ProgramTable;
    model::ProgramData program;
    struct Case {
        const char* name;
        ProgramTable table;
        std::size_t index;
        const int* field;
    } const cases[] = {
        {"first max step", ProgramTable::PatternSettings, 0, &program.maxStep[0]},
        {"loop count of pattern 1", ProgramTable::PatternSettings, 9, &program.loopCount[1]},
        {"last link pattern", ProgramTable::PatternSettings, 23, &program.linkPattern[7]},
        {"set value of pattern 2 step 3", ProgramTable::SetValues, 19, &program.setValue[2][3]},
        {"last execute time", ProgramTable::ExecTimes, 63, &program.execTime[7][7]},
    };
    int value = 1;
    for (const auto& c : cases) {
        ++value;
        ASSERT_TRUE(setTableEntry(program, c.table, c.index, value)) << c.name;
        EXPECT_EQ(*c.field, value) << c.name;
        EXPECT_EQ(tableEntry(program, c.table, c.index), value) << c.name;
    }
    const model::ProgramData before = program;
    EXPECT_FALSE(setTableEntry(program, ProgramTable::PatternSettings, 24, 5));
    EXPECT_FALSE(setTableEntry(program, ProgramTable::ExecTimes, 64, 5));
    EXPECT_FALSE(tableEntry(program, ProgramTable::SetValues, 64));
    EXPECT_EQ(program.maxStep, before.maxStep);
    EXPECT_EQ(program.setValue, before.setValue);
}

// Each table entry has the one position whose word carries it.
TEST(ProgramWordAt, EveryEntryHasThePositionThatSendsIt) {
    using model::ProgramTable;
    // Each entry, written alone into default data, must show up at exactly one position while
    // every other position reads 0. Across all tables the positions must be distinct and must
    // number kProgramWordCount.
    std::set<int> positions;
    for (const ProgramTable table :
         {ProgramTable::PatternSettings, ProgramTable::SetValues, ProgramTable::ExecTimes})
        for (std::size_t index = 0; index < model::entryCount(table); ++index) {
            model::ProgramData program;
            ASSERT_TRUE(setTableEntry(program, table, index, 77));
            const int position = programPositionOf(table, index);
            EXPECT_TRUE(positions.insert(position).second) << position;
            for (int other = 0; other < kProgramWordCount; ++other)
                EXPECT_EQ(programWordAt(other, program)->value, other == position ? 77 : 0)
                    << "entry " << index << ", position " << other;
        }
    EXPECT_EQ(positions.size(), static_cast<std::size_t>(kProgramWordCount));
}

// Positions below zero, and from kProgramWordCount on, yield no word.
TEST(ProgramWordAt, NothingOutsideTheUpload) {
    const model::ProgramData program = numberedProgram();
    EXPECT_FALSE(programWordAt(-1, program));
    EXPECT_FALSE(programWordAt(kProgramWordCount, program));
}

} // namespace
} // namespace qlx8::modbus
