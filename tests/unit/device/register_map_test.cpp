/*
 * Checks the register map's lookups: field codes to write registers and decimals, parameter blocks
 * with their read and write bases and scan steps, and tags to write registers for edit boxes,
 * combos and buttons. It also checks alarm entry numbers by channel count, PV error texts, value
 * lists and status bits. The cases show how a tag is decoded. An edit box tag is field code × 10 +
 * entry, with entries 1–8 added to the field's write base less one. A combo tag is group × 10 +
 * entry. A button tag is group × 100 + channel × 10 + button position.
 */
#include "device/register_map.h"

#include <gtest/gtest.h>

#include <set>

namespace qlx8::device {
namespace {

// Field codes run from 1 to 29 with no gaps; 0, negatives and anything from 30 up give no target.
TEST(FieldTarget, EveryFieldCodeHasItsWriteBaseAndDecimals) {
    struct Case {
        int fieldCode;
        std::uint16_t writeBase;
        int decimals;
    } const cases[] = {
        {1, 0x1010, 1},  {2, 0x1018, 1},  {3, 0x1020, 1},  {4, 0x1050, 2},  {5, 0x1028, 1},  {6, 0x1030, 0},
        {7, 0x1038, 0},  {8, 0x1048, 1},  {9, 0x1040, 1},  {10, 0x1058, 1}, {11, 0x1060, 1}, {12, 0x1068, 1},
        {13, 0x10C8, 0}, {14, 0x10D0, 0}, {15, 0x4880, 1}, {16, 0x4888, 1}, {17, 0x1070, 1}, {18, 0x1078, 1},
        {19, 0x4620, 0}, {20, 0x4628, 0}, {21, 0x1080, 1}, {22, 0x1088, 1}, {23, 0x1008, 1}, {24, 0x1090, 0},
        {25, 0x1098, 0}, {26, 0x10F6, 0}, {27, 0x10E8, 0}, {28, 0x1990, 0}, {29, 0x1998, 0},
    };
    for (const auto& c : cases) {
        const auto target = fieldTarget(c.fieldCode);
        ASSERT_TRUE(target) << "field code " << c.fieldCode;
        EXPECT_EQ(target->address, c.writeBase) << "field code " << c.fieldCode;
        EXPECT_EQ(target->decimals, c.decimals) << "field code " << c.fieldCode;
    }
    for (const int unknown : {0, -1, 30, 99}) {
        EXPECT_FALSE(fieldTarget(unknown)) << "field code " << unknown;
    }
}

// Most parameters are read 0x3700 above where they are written; range high, for example, is read
// at 0x4710 and written at 0x1010. Alarm delay is the exception with a different offset (0x4890
// and 0x1990), and the listed parameters are read and written at one address.
TEST(ParameterBlocks, WriteBaseIsReadBaseLess0x3700ExceptTheListedBlocks) {
    const std::set<Parameter> sameAddress = {Parameter::OutputHighLimit, Parameter::OutputLowLimit,
                                             Parameter::EventSetting, Parameter::StartPattern,
                                             Parameter::StartStep};
    for (const auto& block : kParameterBlocks) {
        if (block.parameter == Parameter::AlarmDelay) {
            EXPECT_EQ(block.readBase, 0x4890);
            EXPECT_EQ(block.writeBase, 0x1990);
        } else if (sameAddress.contains(block.parameter)) {
            EXPECT_EQ(block.writeBase, block.readBase) << block.control;
        } else {
            EXPECT_EQ(block.writeBase, block.readBase - 0x3700) << block.control;
        }
    }
}

// Blocks with field code 0 have no edit field and are left out of the uniqueness check, so several
// may share it. Scan steps must be unique across all blocks.
TEST(ParameterBlocks, FieldCodesAndScanStepsAreUnique) {
    std::set<int> fieldCodes;
    std::set<int> scanSteps;
    for (const auto& block : kParameterBlocks) {
        if (block.fieldCode != 0) {
            EXPECT_TRUE(fieldCodes.insert(block.fieldCode).second) << block.fieldCode;
        }
        EXPECT_TRUE(scanSteps.insert(block.scanStep).second) << block.scanStep;
    }
}

// The read requests of the scan's parameter steps, as the scan schedule lists them.
TEST(BlockForScanStep, MatchesTheScanScheduleReads) {
    struct Case {
        int scanStep;
        std::uint16_t registerAddress;
        ReadCount count;
    } const cases[] = {
        {12, 18392, ReadCount::Channels}, {13, 18360, ReadCount::Channels}, {14, 18344, ReadCount::Eight},
        {15, 18352, ReadCount::Eight},    {16, 18336, ReadCount::Channels}, {17, 18192, ReadCount::Channels},
        {18, 18200, ReadCount::Channels}, {19, 18208, ReadCount::Channels}, {20, 18216, ReadCount::Channels},
        {21, 18224, ReadCount::Channels}, {22, 18232, ReadCount::Channels}, {23, 18240, ReadCount::Channels},
        {24, 18248, ReadCount::Channels}, {25, 18376, ReadCount::Channels}, {26, 18384, ReadCount::Channels},
        {27, 18560, ReadCount::Channels}, {28, 18568, ReadCount::Channels}, {29, 18264, ReadCount::Channels},
        {30, 18256, ReadCount::Channels}, {31, 18272, ReadCount::Channels}, {32, 18280, ReadCount::Channels},
        {33, 17952, ReadCount::Channels}, {34, 17960, ReadCount::Channels}, {35, 18368, ReadCount::Eight},
        {36, 18304, ReadCount::Eight},    {37, 18312, ReadCount::Eight},    {38, 18576, ReadCount::Eight},
        {39, 18288, ReadCount::Eight},    {40, 18296, ReadCount::Eight},    {41, 18400, ReadCount::Eight},
        {42, 18184, ReadCount::Channels}, {43, 18320, ReadCount::Eight},    {44, 18328, ReadCount::Eight},
        {45, 18408, ReadCount::Eight},    {47, 6552, ReadCount::Channels},
    };
    // Read bases are listed in decimal; 18192 is 0x4710 (range high), and 6552 is 0x1998, the
    // event setting, which is written at the same address.
    for (const auto& c : cases) {
        const auto block = blockForScanStep(c.scanStep);
        ASSERT_TRUE(block) << "step " << c.scanStep;
        EXPECT_EQ(block->readBase, c.registerAddress) << "step " << c.scanStep;
        EXPECT_EQ(block->readCount, c.count) << "step " << c.scanStep;
    }
    // Status, secret-code, single-register and tune steps read no parameter block.
    for (const int step : {0, 6, 11, 46, 48, 49, 81}) {
        EXPECT_FALSE(blockForScanStep(step)) << "step " << step;
    }
}

// Worked through the tag rule: PB3 is tag 53, field 5 entry 3, so 0x1028 + 2 gives 0x102A.
// ALM2DLY4 is tag 288, field 28 entry 8, so 0x1990 + 7 gives 0x1997.
TEST(EditBoxTarget, TagGivesRegisterAndDecimals) {
    struct Case {
        const char* control;
        int tag;
        std::uint16_t address;
        int decimals;
    } const cases[] = {
        {"PB3", 53, 0x102A, 1},
        {"PB8", 58, 0x102F, 1},
        {"RangeLo1", 21, 0x1018, 1},
        {"COEFF2", 42, 0x1051, 2},
        {"TI8", 68, 0x1037, 0},
        {"LevelInputSV4", 234, 0x100B, 1},
        // Four-channel controller: alarm 2 of channels 1 and 3 are alarm entries 5 and 7.
        {"ALM2Hi1", 215, 0x1084, 1},
        {"ALM2Hi3", 217, 0x1086, 1},
        {"ALM2DLY4", 288, 0x1997, 0},
        {"EvtSet1", 291, 0x1998, 0},
        {"StartPatt2", 192, 0x4621, 0},
    };
    for (const auto& c : cases) {
        const auto target = editBoxTarget(c.tag);
        ASSERT_TRUE(target) << c.control;
        EXPECT_EQ(target->address, c.address) << c.control;
        EXPECT_EQ(target->decimals, c.decimals) << c.control;
    }
}

// Entries 0 and 9 are outside 1–8, field 30 and combo group 3 are unknown, and negative tags fail.
// Field 26, the disable mask, has no edit box even though fieldTarget knows it. Button tag 104 is
// channel 0, 194 is channel 9, 511 is group 5 and 11 is group 0.
TEST(WriteAddressLookups, RejectMalformedTags) {
    struct Case {
        const char* name;
        bool found;
    } const cases[] = {
        {"edit box entry 0", editBoxTarget(50).has_value()},
        {"edit box entry 9", editBoxTarget(59).has_value()},
        {"edit box unknown field", editBoxTarget(301).has_value()},
        {"edit box negative", editBoxTarget(-53).has_value()},
        {"edit box disable mask", editBoxTarget(261).has_value()},
        {"combo entry 9", comboWriteAddress(19).has_value()},
        {"combo unknown group", comboWriteAddress(31).has_value()},
        {"combo zero", comboWriteAddress(0).has_value()},
        {"button channel 0", buttonWriteAddress(104).has_value()},
        {"button channel 9", buttonWriteAddress(194).has_value()},
        {"button unknown group", buttonWriteAddress(511).has_value()},
        {"button group 0", buttonWriteAddress(11).has_value()},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(c.found) << c.name;
    }
}

// Button tags decode as group, channel and button: HOLD4, tag 144, is group 1, channel 4, fourth
// button, so 0x10D8 + 3 gives 0x10DB. LIN3, tag 333, is group 3, channel 3, third button, giving
// 0x10AA.
TEST(ComboAndButtonWriteAddress, FromTags) {
    struct Case {
        const char* control;
        std::optional<std::uint16_t> address;
        std::uint16_t expected;
    } const cases[] = {
        {"Input1", comboWriteAddress(11), 0x10A0},    {"Input8", comboWriteAddress(18), 0x10A7},
        {"ALM1Mode1", comboWriteAddress(21), 0x10C0}, {"ALM2Mode1 (entry 5)", comboWriteAddress(25), 0x10C4},
        {"HOLD4", buttonWriteAddress(144), 0x10DB},   {"LevelHOLD6", buttonWriteAddress(164), 0x10DD},
        {"PRG1", buttonWriteAddress(214), 0x10B8},    {"LIN3", buttonWriteAddress(333), 0x10AA},
        {"COOL25", buttonWriteAddress(452), 0x10B4},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.address) << c.control;
        EXPECT_EQ(*c.address, c.expected) << c.control;
    }
}

// With six or eight channels, alarm 1's entry is the channel number and there is no alarm 2. With
// three or four channels, alarm 2 of channel n is entry n + 4, so channel 3 gives entry 7.
// Channels beyond the count, channel 0 and alarm 3 give no entry.
TEST(AlarmEntry, DependsOnChannelCount) {
    struct Case {
        const char* name;
        int channelCount;
        int alarm;
        int channel;
        std::optional<int> entry;
    } const cases[] = {
        {"eight channels, alarm 1 of 8", 8, 1, 8, 8},
        {"six channels, alarm 1 of 6", 6, 1, 6, 6},
        {"eight channels have no alarm 2", 8, 2, 1, std::nullopt},
        {"four channels, alarm 1 of 4", 4, 1, 4, 4},
        {"four channels, alarm 2 of 1", 4, 2, 1, 5},
        {"three channels, alarm 2 of 3", 3, 2, 3, 7},
        {"four channels have no channel 5", 4, 1, 5, std::nullopt},
        {"no alarm 3", 4, 3, 1, std::nullopt},
        {"no channel 0", 8, 1, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(alarmEntry(c.channelCount, c.alarm, c.channel), c.entry) << c.name;
    }
}

// Words 0x8000 to 0x8FFF are error codes: three have their own text and the rest read "Unknow
// ERR", spelled as the code returns it. Words outside that range give no error text.
TEST(PvErrorText, CodesAndTemperatures) {
    struct Case {
        std::uint16_t word;
        std::optional<std::string_view> text;
    } const cases[] = {
        {0x8001, "EEPROM ERR"}, {0x8003, "Not found"},  {0x8006, "CHANNEL DISABLE"},
        {0x8000, "Unknow ERR"}, {0x8007, "Unknow ERR"}, {0x8FFF, "Unknow ERR"},
        {0x7FFF, std::nullopt}, {0x9000, std::nullopt}, {0xFFFF, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pvErrorText(c.word), c.text) << std::hex << c.word;
    }
}

// The CT alarm item exists only for alarm entries 1 to 4; from entry 5 on, the same index holds a
// dashed placeholder.
TEST(ValueLists, CtAlarmOnlyForTheFirstFourEntries) {
    EXPECT_EQ(alarmModeItems(4)[kCtAlarmMode], "CT Upper/Lower Limit");
    EXPECT_EQ(alarmModeItems(5)[kCtAlarmMode], "------------------");
    EXPECT_EQ(alarmModeItems(1)[18], "Program Running");
    EXPECT_EQ(kInputTypes[10], "Txk Type");
    EXPECT_EQ(kInputTypes.size(), 15u);
}

// Group i of kButtonGroups has enum value i + 1, so the group number decoded from a button tag can
// select the group directly.
TEST(ValueLists, ButtonGroupsInTagOrder) {
    for (std::size_t i = 0; i < kButtonGroups.size(); ++i) {
        EXPECT_EQ(static_cast<int>(kButtonGroups[i].group), static_cast<int>(i) + 1);
    }
    EXPECT_EQ(kButtonGroups[0].buttons.size(), 4u);
    EXPECT_EQ(kButtonGroups[3].buttons[2].control, "ALM");
    EXPECT_EQ(kButtonGroups[3].buttons[2].colour, 0xFF6020u);
}

// One status word can carry several bits at once: 0x90 reports both auto-tune running and alarm 1.
TEST(StatusBits, FromAStatusWord) {
    EXPECT_TRUE(hasStatusBit(0x90, StatusBit::AutoTuneRunning));
    EXPECT_TRUE(hasStatusBit(0x90, StatusBit::Alarm1));
    EXPECT_FALSE(hasStatusBit(0x90, StatusBit::Output1On));
    EXPECT_TRUE(hasStatusBit(0x60, StatusBit::Output2On));
    EXPECT_FALSE(hasStatusBit(0x60, StatusBit::Alarm2));
}

} // namespace
} // namespace qlx8::device
