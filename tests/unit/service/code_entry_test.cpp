/*
 * Tests the parsing of typed codes. parseCodeEntry reads a decimal up to an inclusive largest
 * value and returns the value with an EntryProblem, and refusalText explains a problem for a named
 * box. parseHexWord and hexWordText convert between text and 16-bit words, and must round-trip.
 */
#include "service/code_entry.h"

#include <gtest/gtest.h>

namespace qlx8::service {
namespace {

TEST(CodeEntry, WholeNumbersPassAndSignsOrSurplusDigitsAreRefusedWithTheirReason) {
    struct Case {
        const char* text;
        int largest;
        int value;
        EntryProblem problem;
    };
    // Leading spaces pass, and "-0" counts as zero. Any other minus sign is Negative, even when
    // the digits would overflow. The limit is inclusive, so 32767 passes and 32768 is too large.
    // Every refusal leaves value 0.
    const Case cases[] = {
        {"31234", 99999, 31234, EntryProblem::None},
        {"  0", 99999, 0, EntryProblem::None},
        {"-0", 99999, 0, EntryProblem::None},
        {"32767", 32767, 32767, EntryProblem::None},
        {"32768", 32767, 0, EntryProblem::TooLarge},
        {"-31234", 99999, 0, EntryProblem::Negative},
        {"-99999999999999", 99999, 0, EntryProblem::Negative},
        {"123456789012345678901234567890", 2147483647, 0, EntryProblem::TooLarge},
        {"2147483648", 2147483647, 0, EntryProblem::TooLarge},
        {"", 99999, 0, EntryProblem::NotANumber},
        {"-", 99999, 0, EntryProblem::NotANumber},
        {"12a4", 99999, 0, EntryProblem::NotANumber},
        {"****", 99999, 0, EntryProblem::NotANumber},
    };
    for (const Case& c : cases) {
        const CodeEntry entry = parseCodeEntry(c.text, c.largest);
        EXPECT_EQ(entry.problem, c.problem) << '"' << c.text << '"';
        EXPECT_EQ(entry.value, c.value) << '"' << c.text << '"';
        // Only Negative and TooLarge produce a refusal message; text that is not a number gets an
        // empty one.
        EXPECT_EQ(refusalText(entry.problem, "Box", c.text).empty(),
                  c.problem == EntryProblem::None || c.problem == EntryProblem::NotANumber)
            << '"' << c.text << '"';
    }
}

TEST(CodeEntry, HexWordsReadFourDigitsAndCountAnythingElseAsZero) {
    struct Case {
        const char* text;
        std::uint16_t word;
    };
    // Digits fill the word from its high end: "ff" is 0xFF00. Any non-hex character counts as a
    // zero digit, so "1G2" reads 1,0,2,0 = 0x1020 and "-1" reads 0,1,0,0 = 0x0100. Only four
    // characters are read, so "12345" is 0x1234.
    const Case cases[] = {
        {"00FF", 0x00FF}, {"ff", 0xFF00},    {"aBcD", 0xABCD}, {"1G2", 0x1020},
        {"", 0},          {"12345", 0x1234}, {"-1", 0x0100},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseHexWord(c.text), c.word) << '"' << c.text << '"';
        EXPECT_EQ(parseHexWord(hexWordText(c.word)), c.word);
    }
    // Text is always four uppercase digits, with leading zeros kept.
    EXPECT_EQ(hexWordText(0x00AB), "00AB");
}

} // namespace
} // namespace qlx8::service
