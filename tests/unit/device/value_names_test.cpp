/*
 * Checks that requestInWords turns a function code, register address and count or written value
 * into a sentence naming what the request reads or writes. The channel count is passed alongside.
 */
#include "device/value_names.h"

#include <gtest/gtest.h>

namespace qlx8::device {
namespace {

using modbus::FunctionCode;

TEST(ValueNames, RequestsAreNamedAsTheWindowsShowTheirValues) {
    struct Case {
        FunctionCode function;
        std::uint16_t address;
        std::uint16_t countOrValue;
        int channelCount;
        const char* words;
    };
    // 7000 written to 0x1008 reads as 700.0 for channel 1. 0x47F1 is named by function: a read is
    // the firmware version and a write is the tune key. An address with no name shows as hex.
    const Case cases[] = {
        {FunctionCode::WriteSingleRegister, 0x1008, 7000, 8, "writing 700.0 to Set value of channel 1"},
        {FunctionCode::ReadHoldingRegisters, 0x4708, 8, 8, "reading Set value of channels 1 to 8"},
        {FunctionCode::ReadHoldingRegisters, 0x4708, 4, 4, "reading Set value of channels 1 to 4"},
        {FunctionCode::ReadHoldingRegisters, 0x4641, 1, 8, "reading the secret codes (Secret Setup)"},
        {FunctionCode::WriteSingleRegister, 0x4640, 1, 8, "writing the secret codes (Secret Setup)"},
        {FunctionCode::ReadHoldingRegisters, 0x47F1, 1, 8, "reading the firmware version"},
        {FunctionCode::WriteSingleRegister, 0x47F1, 0x5A3C, 8, "writing the tune window's key and commands"},
        {FunctionCode::WriteSingleRegister, 0x10F0, 1, 8, "writing C to Temperature unit"},
        {FunctionCode::ReadHoldingRegisters, 0x4668, 8, 8, "reading the ramp/soak program"},
        {FunctionCode::ReadHoldingRegisters, 0x0001, 1, 8, "reading register 0x0001"},
    };
    // On failure the address is printed in hex, so the failing case can be found by its register.
    for (const Case& c : cases)
        EXPECT_EQ(requestInWords({c.function, c.address, c.countOrValue}, c.channelCount), c.words)
            << std::hex << c.address;
}

} // namespace
} // namespace qlx8::device
