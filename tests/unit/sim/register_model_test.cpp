/*
 * Checks the simulator's register model against its block table and against the controller
 * behaviour the program relies on. The first test walks kRegisterBlocks to show that no address
 * has two readers or two writers. Later tests build a fresh RegisterModel from a ModelConfig for
 * each case. They write through write(), which returns an empty optional on success or a Modbus
 * exception code, and read through read(), whose ReadResult carries either values or an error.
 * Several behaviours depend on call order: calibration and keyed-command writes need the
 * calibration key written to the firmware-version register just before, the secret codes need an
 * unlock dialogue first, and the reread flag clears when read.
 */
#include "line/settings_word.h"
#include "sim/register_model.h"
#include "sim/register_table.h"

#include <gtest/gtest.h>

#include <vector>

namespace qlx8::sim {
namespace {

// Counts, for every 16-bit address, how many blocks serve it for reading and for writing. A block
// covers count registers, read at readBase + i and written at writeBase + i * writeStride, so a
// stride above 1 spreads a block's write addresses apart.
TEST(RegisterTable, NoAddressIsServedTwice) {
    std::vector<int> readers(0x10000, 0);
    std::vector<int> writers(0x10000, 0);
    for (const RegisterBlock& block : kRegisterBlocks) {
        for (unsigned i = 0; i < block.count; ++i) {
            if (block.readable())
                ++readers[block.readBase + i];
            if (block.writable())
                ++writers[block.writeBase + i * block.writeStride];
        }
    }
    for (unsigned address = 0; address < 0x10000; ++address) {
        // The address is streamed in hex so a failure names the register served twice.
        EXPECT_LE(readers[address], 1) << std::hex << address;
        EXPECT_LE(writers[address], 1) << std::hex << address;
    }
}

struct WriteReadCase {
    const char* name;
    std::uint16_t writeAddress;
    std::uint16_t readAddress;
};

// Each case starts from a fresh model, so an earlier write cannot make a later read pass. Many
// parameters are written at one address and read at another: set value channel 1 is written at
// 0x1008 and read back at 0x4708.
TEST(RegisterModel, WritesAtWriteAddressesReadBackAtReadAddresses) {
    // Program entries interleave on the write side: entry k is written at 0x4680 + 2k (set value)
    // and 0x4681 + 2k (exec time), and read at 0x2000 + k and 0x2080 + k. For k = 63 that gives
    // 0x4681 + 126 = 0x46FF, read back at 0x2080 + 63 = 0x20BF.
    const WriteReadCase cases[] = {
        {"set value channel 1", 0x1008, 0x4708},    {"proportional band channel 8", 0x102F, 0x472F},
        {"alarm high entry 5", 0x1084, 0x4784},     {"prop channel 3", 0x10EA, 0x47EA},
        {"output high limit", 0x4881, 0x4881},      {"alarm delay", 0x1990, 0x4890},
        {"event setting", 0x1999, 0x1999},          {"start pattern channel 2", 0x4621, 0x4621},
        {"channel disable mask", 0x10F6, 0x47F6},   {"temperature unit", 0x10F0, 0x10F0},
        {"auto-synchronize", 0x47F8, 0x47F8},       {"program max step", 0x4668, 0x4668},
        {"program set value k=0", 0x4680, 0x2000},  {"program exec time k=0", 0x4681, 0x2080},
        {"program exec time k=63", 0x46FF, 0x20BF},
    };
    for (const auto& c : cases) {
        RegisterModel model{ModelConfig{}};
        // An empty optional means the write was taken with no exception code.
        ASSERT_FALSE(model.write(c.writeAddress, 0x0123)) << c.name;
        const ReadResult result = model.read(c.readAddress, 1);
        ASSERT_FALSE(result.error) << c.name;
        EXPECT_EQ(result.values, std::vector<std::uint16_t>{0x0123}) << c.name;
    }
}

struct ExceptionCase {
    const char* name;
    std::uint16_t start;
    std::uint16_t count;
    modbus::ExceptionCode expected;
};

// A read fails as a whole: one unserved register in the span, a write-only register, a write
// address, or a span running past 0xFFFF gives IllegalDataAddress. A count outside 1 to 125 gives
// IllegalDataValue. In every failing case no values come back.
TEST(RegisterModel, ReadsOutsideTheMapFail) {
    const ExceptionCase cases[] = {
        {"unserved address", 0x0000, 1, modbus::ExceptionCode::IllegalDataAddress},
        {"span running into a gap", 0x47EF, 2, modbus::ExceptionCode::IllegalDataAddress},
        {"write-only register", reg::kPowerReset, 1, modbus::ExceptionCode::IllegalDataAddress},
        {"write address of a parameter", 0x1008, 1, modbus::ExceptionCode::IllegalDataAddress},
        {"past the end of the address space", 0xFFFF, 2, modbus::ExceptionCode::IllegalDataAddress},
        {"count 0", 0x4700, 0, modbus::ExceptionCode::IllegalDataValue},
        {"count 126", 0x4700, 126, modbus::ExceptionCode::IllegalDataValue},
    };
    for (const auto& c : cases) {
        RegisterModel model{ModelConfig{}};
        const ReadResult result = model.read(c.start, c.count);
        EXPECT_EQ(result.error, c.expected) << c.name;
        EXPECT_TRUE(result.values.empty()) << c.name;
    }
    RegisterModel model{ModelConfig{}};
    // 125 is the largest count served, one below the refused 126.
    EXPECT_EQ(model.read(0x4700, 125).values.size(), 125u);
    // Read-only addresses refuse writes with IllegalDataAddress. This includes 0x2000, the read
    // address of the entry written at 0x4680.
    EXPECT_EQ(model.write(0x4700, 1), modbus::ExceptionCode::IllegalDataAddress);
    EXPECT_EQ(model.write(0x2000, 1), modbus::ExceptionCode::IllegalDataAddress);
}

// The program's channel-count detection from the eight present values of its first scan.
int detectChannels(const std::vector<std::uint16_t>& pv) {
    bool four = false;
    bool six = false;
    for (std::size_t n = 0; n < pv.size(); ++n) {
        // Only values whose top nibble is 8 count as markers; every present channel reads below
        // 0x8000 and is skipped.
        if ((pv[n] & 0xF000) != 0x8000)
            continue;
        // Any marker equal to 0x8003 sets four, while six depends only on the eighth value being
        // exactly 0x8007.
        four = four || pv[n] == 0x8003;
        if (n == 7)
            six = pv[n] == 0x8007;
    }
    // Both flags give 3, only 0x8003 gives 4, only 0x8007 at index 7 gives 6, and no marker gives
    // 8.
    if (four)
        return six ? 3 : 4;
    return six ? 6 : 8;
}

// For each configured count, the first eight present values must steer detectChannels to that
// count. For three channels, the model therefore has to show both an 0x8003 marker and 0x8007 in
// the eighth value.
TEST(RegisterModel, AbsentChannelsLetTheProgramCountChannels) {
    for (const int channels : {8, 6, 4, 3}) {
        ModelConfig config;
        config.channels = channels;
        RegisterModel model{config};
        const ReadResult result = model.read(reg::kPresentValue, 8);
        ASSERT_FALSE(result.error);
        EXPECT_EQ(detectChannels(result.values), channels);
        for (int c = 1; c <= channels; ++c)
            EXPECT_LT(result.values[static_cast<std::size_t>(c - 1)], 0x8000) << channels << " channel " << c;
    }
}

// Mask 0x04 has bit 2 set, so the third channel (kPresentValue + 2) reads 0x8006 while the second
// still reads a measured value below 0x8000.
TEST(RegisterModel, DisabledChannelReadsChannelDisable) {
    RegisterModel model{ModelConfig{}};
    ASSERT_FALSE(model.write(0x10F6, 0x04));
    EXPECT_EQ(model.read(reg::kPresentValue + 2, 1).values.front(), 0x8006);
    EXPECT_LT(model.read(reg::kPresentValue + 1, 1).values.front(), 0x8000);
}

// Without the key the calibration write fails with ServerDeviceFailure. After the key, exactly one
// write lands (7), and the next (8) fails again because the key is spent.
TEST(RegisterModel, CalibrationWritesNeedTheKeyRightBefore) {
    RegisterModel model{ModelConfig{}};
    EXPECT_EQ(model.write(reg::kThermocoupleA, 7), modbus::ExceptionCode::ServerDeviceFailure);
    ASSERT_FALSE(model.write(reg::kFirmwareVersion, RegisterModel::kCalibrationKey));
    EXPECT_FALSE(model.write(reg::kThermocoupleA, 7));
    EXPECT_EQ(model.read(reg::kThermocoupleA, 1).values.front(), 7);
    EXPECT_EQ(model.write(reg::kThermocoupleA, 8), modbus::ExceptionCode::ServerDeviceFailure);
    // The key register reads back as the firmware version throughout.
    EXPECT_EQ(model.read(reg::kFirmwareVersion, 1).values.front(), 0x0220);
}

// Each case uses a fresh model with the key written just before. A refusal must be
// IllegalDataValue and never another code; value_or maps an accepted write to that same code, so
// the second check only catches other codes.
TEST(RegisterModel, KeyedCommandsCheckTheirValues) {
    struct Case {
        std::uint16_t address;
        std::uint16_t value;
        bool accepted;
    };
    const Case cases[] = {
        {reg::kTuneCommand, 14, true},       {reg::kTuneCommand, 15, false},
        {reg::kServiceReset, 0x3813, false}, {reg::kServiceReset, 4951, true},
        {reg::kServiceReset, 0x6D2E, true},  {reg::kServiceReset, 1, false},
        {reg::kClearAdjust, 0x8779, false},  {reg::kClearAdjust, 9320, true},
        {reg::kClearAdjust, 2, false},       {reg::kPowerReset, 1, true},
        {reg::kPowerReset, 0, false},        {reg::kFunctionItems, 0x0B, true},
        {reg::kFunctionItems, 0x06, false},
    };
    for (const auto& c : cases) {
        RegisterModel model{ModelConfig{}};
        ASSERT_FALSE(model.write(reg::kFirmwareVersion, RegisterModel::kCalibrationKey));
        const auto error = model.write(c.address, c.value);
        EXPECT_EQ(!error, c.accepted) << std::hex << c.address << " := " << c.value;
        EXPECT_EQ(error.value_or(modbus::ExceptionCode::IllegalDataValue),
                  modbus::ExceptionCode::IllegalDataValue);
    }
}

// Value 4951 also restores parameters: the band written as 555 through 0x1028 reads 100 again, and
// the reread flag reads 1. Value 0x6D2E keeps 555 and leaves the flag at 0. Both return the line
// to the default word, station 1 and ASCII, though the model started at station 9 in RTU.
TEST(RegisterModel, BothResetsRestoreTheLineSettings) {
    struct Case {
        std::uint16_t value;
        bool parametersRestored;
    };
    const Case cases[] = {{4951, true}, {0x6D2E, false}};
    for (const auto& c : cases) {
        ModelConfig config;
        config.line.stationAddress = 9;
        config.line.mode = modbus::Mode::Rtu;
        RegisterModel model{config};
        ASSERT_FALSE(model.write(0x1028, 555));
        ASSERT_FALSE(model.write(reg::kFirmwareVersion, RegisterModel::kCalibrationKey));
        ASSERT_FALSE(model.write(reg::kServiceReset, c.value));
        EXPECT_EQ(model.read(reg::kProportionalBand, 1).values.front() == 100, c.parametersRestored);
        EXPECT_EQ(model.read(reg::kSettingsWord, 1).values.front(), line::kDefaultSettingsWord);
        EXPECT_EQ(model.lineSettings().stationAddress, 1);
        EXPECT_EQ(model.lineSettings().mode, modbus::Mode::Ascii);
        EXPECT_EQ(model.read(reg::kParameterReread, 1).values.front(), c.parametersRestored ? 1 : 0);
    }
}

TEST(RegisterModel, SecretCodesUnlockAndChangeThroughTheDialogue) {
    RegisterModel model{ModelConfig{}};
    // While locked, the codes read 0 and the change dialogue refuses writes with
    // ServerDeviceFailure.
    EXPECT_EQ(model.read(reg::kSecretCodes, 1).values.front(), 0) << "codes are hidden while locked";
    EXPECT_EQ(model.write(reg::kSecretChangeValue, 1), modbus::ExceptionCode::ServerDeviceFailure);

    // Unlocking selects an entry number, then writes a value. The wrong value 1111 leaves the
    // status at 0; 1234 sets it to 1 and makes the stored code readable.
    ASSERT_FALSE(model.write(reg::kSecretUnlockNumber, 1));
    ASSERT_FALSE(model.write(reg::kSecretUnlockValue, 1111));
    EXPECT_EQ(model.read(reg::kSecretUnlockValue, 1).values.front(), 0);
    ASSERT_FALSE(model.write(reg::kSecretUnlockValue, 1234));
    EXPECT_EQ(model.read(reg::kSecretUnlockValue, 1).values.front(), 1);
    EXPECT_EQ(model.read(reg::kSecretCodes, 1).values.front(), 1234);

    // Writes an entry index and a code, then returns the dialogue status read back from the
    // change-value register.
    const auto enter = [&](std::uint16_t index, std::uint16_t code) {
        EXPECT_FALSE(model.write(reg::kSecretChangeNumber, index));
        EXPECT_FALSE(model.write(reg::kSecretChangeValue, code));
        return model.read(reg::kSecretChangeValue, 1).values.front();
    };
    // Status 2 asks for the same code again, a different code gives 4 and restarts, and a matching
    // repeat gives 3 and stores the code at that index.
    EXPECT_EQ(enter(2, 77), 2) << "asks for confirmation";
    EXPECT_EQ(enter(2, 78), 4) << "a different code starts over";
    EXPECT_EQ(enter(2, 77), 2);
    EXPECT_EQ(enter(2, 77), 3) << "confirmed";
    EXPECT_EQ(model.read(reg::kSecretCodes + 2, 1).values.front(), 77);
    // Index 8 is accepted as a number but the following value write is refused with
    // IllegalDataValue.
    EXPECT_FALSE(model.write(reg::kSecretChangeNumber, 8));
    EXPECT_EQ(model.write(reg::kSecretChangeValue, 1), modbus::ExceptionCode::IllegalDataValue);
}

// The simulator's view of its line keeps every field of every word it takes, and takes exactly
// the words the shared model accepts.
TEST(RegisterModel, TheLineViewHoldsEveryAcceptedWordWhole) {
    // The counter is 32-bit so the loop can pass 0xFFFF and end; a 16-bit counter would wrap to 0
    // and never stop.
    for (std::uint32_t word = 0; word <= 0xFFFF; ++word) {
        const auto settings = decodeSettings(static_cast<std::uint16_t>(word));
        ASSERT_EQ(settings.has_value(), line::isAcceptedWord(static_cast<std::uint16_t>(word))) << word;
        if (settings) {
            // Encoding the decoded settings must give back the same word, so no field of an
            // accepted word is lost or changed.
            ASSERT_EQ(encodeSettings(*settings), word);
        }
    }
}

TEST(RegisterModel, SettingsWordIsCheckedAndTakesEffect) {
    RegisterModel model{ModelConfig{}};
    EXPECT_EQ(model.write(reg::kSettingsWord, 0x00A5), modbus::ExceptionCode::IllegalDataValue)
        << "station 0";
    EXPECT_EQ(model.write(reg::kSettingsWord, 0x0175), modbus::ExceptionCode::IllegalDataValue)
        << "baud index 7";
    // An accepted word takes effect at once in lineSettings(), with no separate apply step.
    ASSERT_FALSE(model.write(reg::kSettingsWord, 63339));
    EXPECT_EQ(model.lineSettings().stationAddress, 247);
    EXPECT_EQ(model.lineSettings().mode, modbus::Mode::Rtu);
    EXPECT_EQ(model.lineSettings().baud(), 115200u);
}

TEST(RegisterModel, RereadRequestClearsWhenRead) {
    RegisterModel model{ModelConfig{}};
    EXPECT_EQ(model.read(reg::kParameterReread, 1).values.front(), 0);
    model.requestReread();
    // peek() reads without the side effect; only read() clears the flag.
    EXPECT_EQ(model.peek(reg::kParameterReread), 1) << "peeking leaves it";
    EXPECT_EQ(model.read(reg::kParameterReread, 1).values.front(), 1);
    EXPECT_EQ(model.read(reg::kParameterReread, 1).values.front(), 0);
}

TEST(RegisterModel, ConfiguredLevelAndVersionReadBack) {
    ModelConfig config;
    // Level and firmware version come straight from ModelConfig and are served unchanged.
    config.level = 3;
    config.firmwareVersion = 0x0140;
    RegisterModel model{config};
    EXPECT_EQ(model.read(reg::kOperationLevel, 1).values.front(), 3);
    EXPECT_EQ(model.read(reg::kFirmwareVersion, 1).values.front(), 0x0140);
}

} // namespace
} // namespace qlx8::sim
