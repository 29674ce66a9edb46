/*
 * Checks that formatValue reads a word as a signed 16-bit number and puts the decimal point that
 * many digits from the right.
 */
#include "device/value_format.h"

#include <gtest/gtest.h>

namespace qlx8::device {
namespace {

TEST(FormatValue, ScalesAndSignsWords) {
    struct Case {
        const char* name;
        std::uint16_t word;
        int decimals;
        const char* text;
    } const cases[] = {
        {"range high", 13000, 1, "1300.0"},
        {"small with two decimals", 5, 2, "0.05"},
        {"negative", 0xFFF6, 1, "-1.0"},
        {"zero without decimals", 0, 0, "0"},
        {"minus one tenth", 0xFFFF, 1, "-0.1"},
        {"lowest word", 0x8000, 1, "-3276.8"},
        {"P coefficient", 150, 2, "1.50"},
        {"highest word", 0x7FFF, 0, "32767"},
        {"negative, two decimals", 0xFF85, 2, "-1.23"},
    };
    // For example, 0xFF85 is -123 as a signed word, giving -1.23 with two decimals, and 0x8000 is
    // -32768, giving -3276.8 with one.
    for (const Case& c : cases)
        EXPECT_EQ(formatValue(c.word, c.decimals), c.text) << c.name;
}

} // namespace
} // namespace qlx8::device
