/*
 * Tests the serial timing helpers: bitsPerCharacter counts a character's start, data, parity and
 * stop bits, and wireTime turns a number of bytes at a baud rate into microseconds.
 */
#include "modbus/frame_gap.h"

#include <gtest/gtest.h>

namespace qlx8::modbus {
namespace {

// 8E2 is 1+8+1+2 = 12 bits, while 7E1 and 8N1 both come to 10.
TEST(WireTime, ACharacterCountsItsStartParityAndStopBits) {
    struct Case {
        int dataBits;
        bool parity;
        int stopBits;
        std::uint64_t bits;
    };
    const Case cases[] = {
        {7, true, 1, 10}, {8, false, 1, 10}, {8, true, 2, 12}, {7, false, 2, 10}, {8, true, 1, 11}};
    for (const Case& c : cases)
        EXPECT_EQ(bitsPerCharacter(c.dataBits, c.parity, c.stopBits), c.bits)
            << c.dataBits << (c.parity ? "E" : "N") << c.stopBits;
}

// Never shorter than the characters take, so a wait reckoned from it never ends early.
TEST(WireTime, CharactersOnTheWireTakeTheirTimeRoundedUp) {
    struct Case {
        std::size_t bytes;
        std::uint32_t baud;
        std::uint64_t bits;
        std::int64_t microseconds;
    };
    // One byte of 10 bits at 9600 baud is 1041.7 µs and yields 1042; a baud of zero is timed as
    // one baud, so 10 bits take 10 s.
    const Case cases[] = {
        {1, 9600, 10, 1042},    {8, 115200, 11, 764}, {17, 2400, 10, 70834},
        {10, 1000, 10, 100000}, {1, 0, 10, 10000000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wireTime(c.bytes, c.baud, c.bits).count(), c.microseconds) << c.bytes << " at " << c.baud;
}

} // namespace
} // namespace qlx8::modbus
