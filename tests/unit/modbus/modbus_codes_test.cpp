/*
 * Checks two Modbus helpers: one turns an exception code into its standard name, and one predicts
 * the full length of an RTU answer from its function code and third byte.
 */
#include "modbus/modbus_codes.h"

#include <gtest/gtest.h>

namespace qlx8::modbus {
namespace {

TEST(ModbusCodes, AnExceptionCodeReadsAsTheStandardNamesIt) {
    const std::pair<std::uint8_t, std::string_view> cases[] = {
        {0, "unknown exception"},
        {1, "illegal function"},
        {2, "illegal data address"},
        {3, "illegal data value"},
        {4, "server device failure"},
        {9, "unknown exception"},
        {11, "gateway target device failed to respond"},
        {12, "unknown exception"},
        {255, "unknown exception"},
    };
    for (const auto& [code, meaning] : cases)
        EXPECT_EQ(exceptionMeaning(code), meaning) << int(code);
}

// The length an RTU answer will have once its first three bytes are in; 0 leaves it to silence.
TEST(ModbusCodes, TheRtuAnswerLengthFollowsItsFunctionCode) {
    struct Case {
        std::uint8_t function;
        std::uint8_t thirdByte;
        std::size_t length;
    };
    // A read answer has three header bytes, then the byte count given in the third byte, then two
    // CRC bytes, so a count of 2 gives 7 and 250 gives 255. A write echo is always 8 bytes and any
    // exception answer is 5. Function 0x10 and function 0x00 give 0.
    const Case cases[] = {
        {0x03, 2, 7}, {0x03, 250, 255}, {0x06, 0x48, 8}, {0x83, 2, 5},
        {0x86, 4, 5}, {0x90, 1, 5},     {0x10, 0, 0},    {0x00, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rtuAnswerLength(c.function, c.thirdByte), c.length) << int(c.function);
}

} // namespace
} // namespace qlx8::modbus
