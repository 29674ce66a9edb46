/*
 * Checks parseScaled, which turns typed decimal text into a register word. In the default mode the
 * number is scaled by ten to the given count of decimals, and negatives come back as
 * two's-complement words. ParseMode::Raw gives a plain int instead. Every refusal returns
 * kParseInvalid.
 */
#include "modbus/parse_scaled.h"

#include <gtest/gtest.h>

namespace qlx8::modbus {
namespace {

// Worked cases: "  12.345" with one decimal is cut to 123, and "7" with two decimals is padded to
// 700. "-12.5" gives -125, which is stored as 65536 - 125 = 0xFF83. Before wrapping, the value
// must lie in -32768..32767, so "3276.7" and "-3276.8" pass and one tenth beyond either end is
// refused. Blanks after the digits, a plus sign and negative decimals are also refused.
TEST(ParseScaled, RegisterWords) {
    struct Case {
        const char* name;
        const char* text;
        int decimals;
        int expected;
    } const cases[] = {
        {"surplus decimals dropped", "  12.345", 1, 123},
        {"missing decimals appended", "7", 2, 700},
        {"only decimals", ".5", 1, 5},
        {"no decimals", "60", 0, 60},
        {"two's complement", "-1.0", 1, 65526},
        {"negative with blanks", "  -12.5", 1, 0xFF83},
        {"negative integer", "-5", 1, 65486},
        {"minus zero", "-0.0", 1, 0},
        {"second point ignored", "1.2.3", 1, 12},
        {"largest word", "3276.7", 1, 32767},
        {"lowest word", "-3276.8", 1, 32768},
        {"leading zeros", "000000000000000000000000001", 0, 1},
        {"letter", "1a", 1, kParseInvalid},
        {"empty", "", 1, kParseInvalid},
        {"blanks only", "   ", 1, kParseInvalid},
        {"minus alone", "-", 1, kParseInvalid},
        {"point alone", ".", 1, kParseInvalid},
        {"trailing blank", "12 ", 1, kParseInvalid},
        {"plus sign", "+1", 1, kParseInvalid},
        {"second minus", "--1", 1, kParseInvalid},
        {"one above a signed word", "3276.8", 1, kParseInvalid},
        {"one below a signed word", "-3276.9", 1, kParseInvalid},
        {"too large for one decimal", "7000.0", 1, kParseInvalid},
        {"thirty digits", "123456789012345678901234567890", 0, kParseInvalid},
        {"negative thirty digits", "-123456789012345678901234567890", 1, kParseInvalid},
        {"negative decimals", "1", -1, kParseInvalid},
        {"absurd decimals", "0", 1000000000, kParseInvalid},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseScaled(c.text, c.decimals), c.expected) << c.name;
    }
}

// Raw mode does not wrap to 16 bits: 70000 stays 70000, and the limit is the int maximum. A
// leading minus is dropped, not applied.
TEST(ParseScaled, RawNumbers) {
    struct Case {
        const char* name;
        const char* text;
        int expected;
    } const cases[] = {
        {"four-digit code", "4321", 4321},
        {"above a word, not wrapped", "70000", 70000},
        {"sign dropped", "-12", 12},
        {"largest int", "2147483647", 2147483647},
        {"above int", "2147483648", kParseInvalid},
        {"thirty digits", "123456789012345678901234567890", kParseInvalid},
        {"letter", "12x4", kParseInvalid},
        {"minus alone", "-", kParseInvalid},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseScaled(c.text, 0, ParseMode::Raw), c.expected) << c.name;
    }
}

} // namespace
} // namespace qlx8::modbus
