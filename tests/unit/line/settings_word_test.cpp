/*
 * Tests how the communication choices pack into one 16-bit settings word and unpack again. The
 * choices are station address, baud index, parity index, data bits, mode and stop bits. Also
 * tested are the interlocks that fit data and stop bits to the frame, the clamping done when
 * unpacking, the check of whether the controller accepts a word, and the baud-rate lookups.
 */
#include "line/settings_word.h"

#include <gtest/gtest.h>

namespace qlx8::line {
namespace {

TEST(SettingsWord, PacksTheChoices) {
    struct Case {
        const char* name;
        CommSettings settings;
        std::uint16_t word;
    } const cases[] = {
        {"defaults", {}, 421},
        {"station 247, 115200, Odd, RTU, 8 bits, one stop bit", {247, 6, 2, 1, 1, 0}, 63339},
        {"two stop bits clear bit 0", {1, 2, 1, 0, 0, 1}, 420},
        {"station 2, 2400, None, ASCII, 8 bits, two stop bits", {2, 0, 0, 1, 0, 1}, 512},
    };
    // 421 is 0x01A5: station 1 in the high byte. In the low byte, bit 0 is set for one stop bit,
    // bit 1 for RTU, bits 2-3 hold parity, bits 4-6 the baud index, and bit 7 is set for 7 data
    // bits. 63339 is 0xF76B: station 247, baud 6, parity 2, RTU, 8 bits.
    for (const Case& c : cases) {
        EXPECT_EQ(packSettings(c.settings), c.word) << c.name;
        EXPECT_EQ(unpackSettings(c.word), c.settings) << c.name;
    }
}

TEST(SettingsWord, InterlocksFitTheFrameLength) {
    struct Case {
        const char* name;
        CommSettings chosen;
        CommSettings applied;
    } const cases[] = {
        {"8 bits, Even, 2 stop bits takes one", {1, 2, 1, 1, 0, 1}, {1, 2, 1, 1, 0, 0}},
        {"7 bits, None, 1 stop bit takes two", {1, 2, 0, 0, 0, 0}, {1, 2, 0, 0, 0, 1}},
        {"8 bits, None keeps two stop bits", {1, 2, 0, 1, 0, 1}, {1, 2, 0, 1, 0, 1}},
        {"7 bits, Odd keeps two stop bits", {1, 2, 2, 0, 0, 1}, {1, 2, 2, 0, 0, 1}},
        {"RTU forces 8 bits", {1, 2, 1, 0, 1, 0}, {1, 2, 1, 1, 1, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(withInterlocks(c.chosen), c.applied) << c.name;

    // After the interlock, RTU has 8 data bits, so bit 7 is clear and bit 1, the RTU bit, is set.
    const std::uint16_t rtuWithSevenBits = packSettings(withInterlocks({1, 2, 1, 0, 1, 0}));
    EXPECT_EQ(rtuWithSevenBits & 0x80, 0);
    EXPECT_EQ(rtuWithSevenBits & 0x02, 0x02);
}

TEST(SettingsWord, UnpackingKeepsFieldsWithinTheirLists) {
    struct Case {
        const char* name;
        std::uint16_t word;
        int address, baudIndex, parityIndex;
    } const cases[] = {
        {"address 0 is brought to 1", 0x0024, 1, 2, 1},
        {"address 255 is brought to 247", 0xFF24, 247, 2, 1},
        {"baud field 7 is no choice", 0x0174, 1, -1, 1},
        {"parity field 3 is no choice", 0x012C, 1, 2, -1},
    };
    // Unpacking brings the address into 1 to 247 but sets a baud or parity field that names no
    // choice to -1, and only such a -1 makes isComplete false.
    for (const Case& c : cases) {
        const CommSettings settings = unpackSettings(c.word);
        EXPECT_EQ(settings.address, c.address) << c.name;
        EXPECT_EQ(settings.baudIndex, c.baudIndex) << c.name;
        EXPECT_EQ(settings.parityIndex, c.parityIndex) << c.name;
        EXPECT_EQ(isComplete(settings), c.baudIndex != -1 && c.parityIndex != -1) << c.name;
    }
}

// The controller takes a word only when it names a station, a baud rate and a parity it has.
TEST(SettingsWord, TheControllerTakesAWordOnlyWhenEveryFieldNamesAChoice) {
    // 0x00A5, 0xF8A5 and 0xFFA5 carry stations 0, 248 and 255; 0x0175 has baud field 7 and 0x01AD
    // parity field 3. Each is refused here, although unpackSettings only clamps the address.
    const std::pair<std::uint16_t, bool> cases[] = {
        {kDefaultSettingsWord, true},
        {63339, true},
        {0xF7A5, true},
        {0x00A5, false},
        {0xF8A5, false},
        {0xFFA5, false},
        {0x0175, false},
        {0x01AD, false},
    };
    for (const auto& [word, accepted] : cases)
        EXPECT_EQ(isAcceptedWord(word), accepted) << word;
}

TEST(SettingsWord, ABaudIndexOffTheListGivesTheDefaultRate) {
    // An index of -1 or 7 falls back to 9600, and a rate not on the list, such as 14400 or 0, has
    // no index.
    const std::pair<int, std::uint32_t> cases[] = {{0, 2400}, {3, 19200}, {6, 115200}, {-1, 9600}, {7, 9600}};
    for (const auto& [index, baud] : cases)
        EXPECT_EQ(baudOf(index), baud) << index;
    EXPECT_EQ(baudIndexOf(19200), 3);
    EXPECT_EQ(baudIndexOf(14400), std::nullopt);
    EXPECT_EQ(baudIndexOf(0), std::nullopt);
    EXPECT_EQ(baudRatesInWords(), "2400, 4800, 9600, 19200, 38400, 57600 or 115200");
}

} // namespace
} // namespace qlx8::line
