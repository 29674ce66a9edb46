/*
 * Table tests check the Modbus frame codec: hex digit conversion, the ASCII LRC and RTU CRC-16
 * checks, ASCII-to-RTU conversion, and validateResponse. validateResponse turns a received ASCII
 * or RTU frame into a Response that holds its bytes, its register values and, when the frame is
 * invalid, the FrameFault where checking stopped. Each row carries a name that appears in failure
 * messages or, in the parameterised suite, as the test name. Helper functions build RTU frames by
 * appending the computed CRC, so a row only spells out the message.
 */
#include "modbus/frame_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qlx8::modbus {
namespace {

using namespace std::string_literals;

// byteToHex keeps only the low eight bits, so 300 (0x12C) gives "2C" and -1 gives "FF".
TEST(ByteToHex, KeepsLowEightBitsInUpperCase) {
    struct Case {
        const char* name;
        int value;
        const char* hex;
    } const cases[] = {
        {"zero", 0, "00"},       {"max byte", 255, "FF"},    {"above a byte", 300, "2C"},
        {"letters", 0xAB, "AB"}, {"negative one", -1, "FF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(byteToHex(c.value), c.hex) << c.name;
    }
}

// The high digit comes first, and a rejected pair returns 0; the rejected cases sit just past the
// digit and letter ranges, such as ':' after '9' and 'G' after 'F'.
TEST(HexPairToByte, DecodesBothCasesAndRejectsOtherCharacters) {
    struct Case {
        const char* name;
        char high;
        char low;
        int value;
        bool ok;
    } const cases[] = {
        {"one", '0', '1', 1, true},
        {"max", 'F', 'F', 255, true},
        {"mixed", '4', 'A', 0x4A, true},
        {"lower case", 'a', 'f', 0xAF, true},
        {"lower and upper", 'f', 'F', 0xFF, true},
        {"letter past F", 'G', '0', 0, false},
        {"lower letter past f", '0', 'g', 0, false},
        {"colon", ':', '0', 0, false},
        {"blank", '1', ' ', 0, false},
        {"carriage return", '\r', '\n', 0, false},
        {"high bit byte", '\xC1', '1', 0, false},
    };
    for (const auto& c : cases) {
        // ok starts as the opposite of the expected flag, so the check passes only if
        // hexPairToByte writes it, whichever way.
        bool ok = !c.ok;
        EXPECT_EQ(hexPairToByte(c.high, c.low, &ok), c.value) << c.name;
        EXPECT_EQ(ok, c.ok) << c.name;
    }
}

// The LRC sums the bytes of the hex pairs after the colon and negates the sum in eight bits:
// 01+03+47+00+00+08 is 0x53, and 0x100-0x53 is 0xAD; for the read answer the sum 0x261 keeps 0x61
// and gives 0x9F, and a lone colon gives "00".
TEST(LrcOf, IsTwosComplementOfByteSum) {
    struct Case {
        const char* name;
        const char* text;
        const char* lrc;
    } const cases[] = {
        {"read eight present values", ":010347000008", "AD"},
        {"sum zero", ":00", "00"},
        {"read answer", ":0103040064FFF6", "9F"},
        {"write", ":01061018FF83", "4F"},
        {"only colon", ":", "00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lrcOf(c.text), c.lrc) << c.name;
    }
}

// The CRC comes back as two raw bytes, low byte first; with no bytes it is the register's starting
// value, FF FF.
TEST(Crc16Of, MatchesModbusReferenceValues) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string crc;
    } const cases[] = {
        {"no bytes", "", "\xFF\xFF"s},
        // Vectors from an independent bit-wise CRC-16/MODBUS computation, low byte first.
        {"read eight present values", "\x01\x03\x47\x00\x00\x08"s, "\x50\xB8"s},
        {"published read of ten registers", "\x01\x03\x00\x00\x00\x0A"s, "\xC5\xCD"s},
        {"exception answer", "\x01\x86\x02"s, "\xC3\xA1"s},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(crc16Of(c.bytes), c.crc) << c.name;
    }
}

TEST(AsciiToRtu, DropsLrcAndLineEndAndAppendsCrc) {
    // Only the six message bytes are kept, and their CRC, 50 B8, is the one the Crc16Of case gives
    // for the same bytes.
    EXPECT_EQ(asciiToRtu(":010347000008AD\r\n"), "\x01\x03\x47\x00\x00\x08\x50\xB8"s);
}

TEST(AsciiToRtu, ShortTextGivesOnlyTheCrcOfNothing) {
    EXPECT_EQ(asciiToRtu(":\r\n"), "\xFF\xFF"s);
}

// One row of the validateResponse table; bytes and values are compared only when valid is true.
struct ValidateCase {
    const char* name;
    std::string received;
    Mode mode;
    bool valid;
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint16_t> values;
    FrameFault fault = FrameFault::None; // where an invalid frame fails
};

// Makes a well-formed RTU frame from a bare message by appending its own CRC.
std::string rtuOf(std::string message) {
    return message + crc16Of(message);
}

// Two present values, 10.0 and -1.0, from station 1 (and 2).
const std::string kReadAnswer = "\x01\x03\x04\x00\x64\xFF\xF6"s;
// What validateResponse hands back for kReadAnswer: the message without its check bytes.
const std::vector<std::uint8_t> kReadBytes = {0x01, 0x03, 0x04, 0x00, 0x64, 0xFF, 0xF6};

// A read answer of 17 registers holding 0 to 16; its byte count, 0x22, is 34, two bytes per
// register.
std::string seventeenRegisterAnswer() {
    std::string message = "\x01\x03\x22"s;
    for (int i = 0; i < 17; ++i) {
        message += static_cast<char>(0);
        message += static_cast<char>(i);
    }
    return message;
}

// Only the first sixteen values are expected from that answer, although the frame is valid and all
// its bytes come back.
std::vector<std::uint16_t> firstSixteenWords() {
    std::vector<std::uint16_t> words;
    for (std::uint16_t i = 0; i < 16; ++i) {
        words.push_back(i);
    }
    return words;
}

std::vector<std::uint8_t> bytesOf(const std::string& message) {
    return {message.begin(), message.end()};
}

class ValidateResponseTest : public testing::TestWithParam<ValidateCase> {};

// Every case asks for station 1, so a frame from station 2 fails with WrongStation even when its
// check is right.
TEST_P(ValidateResponseTest, ChecksFrameAndExtractsValues) {
    const auto& c = GetParam();
    const Response response = validateResponse(c.received, c.mode, 1);
    EXPECT_EQ(response.valid, c.valid);
    EXPECT_EQ(response.fault, c.fault);
    if (c.valid) {
        EXPECT_EQ(response.bytes, c.bytes);
        EXPECT_EQ(response.registerValues, c.values);
    }
}

// ascii_other_station has a correct LRC (02+03+04+00+64+FF+F6 is 0x262, negated in eight bits
// 0x9E), so only its station is wrong, while ascii_bad_lrc has 9E where 9F belongs; a read answer
// whose byte count is missing, odd or past the data gives ByteCount.
INSTANTIATE_TEST_SUITE_P(
    Frames, ValidateResponseTest,
    testing::Values(
        ValidateCase{"ascii_read", ":0103040064FFF69F\r\n", Mode::Ascii, true, kReadBytes, {100, 0xFFF6}},
        ValidateCase{
            "ascii_lower_case", ":0103040064fff69f\r\n", Mode::Ascii, true, kReadBytes, {100, 0xFFF6}},
        ValidateCase{"rtu_read", rtuOf(kReadAnswer), Mode::Rtu, true, kReadBytes, {100, 0xFFF6}},
        ValidateCase{
            "ascii_write_echo", ":01061018FF834F\r\n", Mode::Ascii, true, {1, 6, 0x10, 0x18, 0xFF, 0x83}, {}},
        ValidateCase{"rtu_exception", rtuOf("\x01\x86\x02"s), Mode::Rtu, true, {1, 0x86, 2}, {}},
        ValidateCase{
            "ascii_wrong_start", ";0103040064FFF69F\r\n", Mode::Ascii, false, {}, {}, FrameFault::NoStart},
        ValidateCase{"ascii_noise_before_colon",
                     "x:0103040064FFF69F\r\n",
                     Mode::Ascii,
                     false,
                     {},
                     {},
                     FrameFault::NoStart},
        ValidateCase{
            "ascii_bad_lrc", ":0103040064FFF69E\r\n", Mode::Ascii, false, {}, {}, FrameFault::LrcMismatch},
        ValidateCase{"ascii_other_station",
                     ":0203040064FFF69E\r\n",
                     Mode::Ascii,
                     false,
                     {},
                     {},
                     FrameFault::WrongStation},
        // Digit arithmetic alone would read ":" as 3 and "@" as 9, and both frames would pass their LRC.
        ValidateCase{
            "ascii_colon_as_digit", ":010:040064FFF69F\r\n", Mode::Ascii, false, {}, {}, FrameFault::NotHex},
        ValidateCase{"ascii_at_sign_as_digit",
                     ":0103040064FFF6@F\r\n",
                     Mode::Ascii,
                     false,
                     {},
                     {},
                     FrameFault::NotHex},
        ValidateCase{
            "ascii_letter_past_f", ":0103040064FFG69F\r\n", Mode::Ascii, false, {}, {}, FrameFault::NotHex},
        ValidateCase{"ascii_odd_digit_count",
                     ":0103040064FFF69F0\r\n",
                     Mode::Ascii,
                     false,
                     {},
                     {},
                     FrameFault::OddDigits},
        ValidateCase{
            "ascii_without_line_end", ":0103040064FFF69F", Mode::Ascii, false, {}, {}, FrameFault::NoLineEnd},
        ValidateCase{"ascii_no_pair", ":\r\n", Mode::Ascii, false, {}, {}, FrameFault::ShortFrame},
        ValidateCase{
            "ascii_only_address_and_lrc", ":01FF\r\n", Mode::Ascii, false, {}, {}, FrameFault::ShortFrame},
        ValidateCase{"ascii_empty", "", Mode::Ascii, false, {}, {}, FrameFault::ShortFrame},
        ValidateCase{
            "rtu_bad_crc", kReadAnswer + "\x7A\x5B"s, Mode::Rtu, false, {}, {}, FrameFault::CrcMismatch},
        ValidateCase{"rtu_other_station",
                     rtuOf("\x02\x03\x04\x00\x64\xFF\xF6"s),
                     Mode::Rtu,
                     false,
                     {},
                     {},
                     FrameFault::WrongStation},
        ValidateCase{"rtu_three_bytes", "\x01\x03\x04"s, Mode::Rtu, false, {}, {}, FrameFault::ShortFrame},
        ValidateCase{"rtu_one_byte", "\x01"s, Mode::Rtu, false, {}, {}, FrameFault::ShortFrame},
        ValidateCase{"rtu_empty", "", Mode::Rtu, false, {}, {}, FrameFault::ShortFrame},
        ValidateCase{"rtu_read_without_byte_count",
                     rtuOf("\x01\x03"s),
                     Mode::Rtu,
                     false,
                     {},
                     {},
                     FrameFault::ByteCount},
        ValidateCase{"rtu_byte_count_beyond_data",
                     rtuOf("\x01\x03\x08\x00\x64"s),
                     Mode::Rtu,
                     false,
                     {},
                     {},
                     FrameFault::ByteCount},
        ValidateCase{"rtu_odd_byte_count",
                     rtuOf("\x01\x03\x03\x00\x64\x00"s),
                     Mode::Rtu,
                     false,
                     {},
                     {},
                     FrameFault::ByteCount},
        ValidateCase{"rtu_more_than_sixteen_registers", rtuOf(seventeenRegisterAnswer()), Mode::Rtu, true,
                     bytesOf(seventeenRegisterAnswer()), firstSixteenWords()}),
    [](const testing::TestParamInfo<ValidateCase>& instance) { return std::string(instance.param.name); });

// In ASCII, each 0x55 byte is the letter 'U', which is not a hex digit.
TEST(ValidateResponse, HugeNoiseIsInvalidInBothModes) {
    const std::string noise(100000, '\x55');
    EXPECT_FALSE(validateResponse(noise, Mode::Rtu, 1).valid);
    EXPECT_FALSE(validateResponse(":" + noise + "\r\n", Mode::Ascii, 1).valid);
}

// The bytes 0x80 0x00 become 0x8000, not a negative value, and function() gives the function code
// 0x03.
TEST(ValidateResponse, RegisterValuesAreUnsignedBigEndian) {
    const Response response = validateResponse(rtuOf("\x01\x03\x02\x80\x00"s), Mode::Rtu, 1);
    ASSERT_TRUE(response.valid);
    EXPECT_EQ(response.registerValues, std::vector<std::uint16_t>{0x8000});
    EXPECT_EQ(response.function(), 0x03);
}

} // namespace
} // namespace qlx8::modbus
