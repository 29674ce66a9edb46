/*
 * Tests the telnet layer of a serial link. It checks that outgoing 0xFF bytes are escaped, that
 * commands are stripped from server bytes however the reads are cut, and that negotiation gets
 * answers. It also checks that option states are tracked and that line settings become COM port
 * subnegotiation commands. Each negotiation case uses a fresh codec and calls startNegotiation
 * first, because whether an answer is owed depends on the client's own opening requests.
 * takeReplies hands over the owed answers and clears them.
 */
#include "serial/com_port_option.h"
#include "serial/telnet_codec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace qlx8::serial {
namespace {

using namespace telnet;

// Each int is cast to char, so values such as 0xFF or the protocol constants become single raw
// bytes that can be mixed with letters.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (const int value : values)
        out.push_back(static_cast<char>(value));
    return out;
}

// Feeds each piece as one read.
std::string decodeInPieces(TelnetCodec& codec, const std::vector<std::string>& pieces) {
    std::string data;
    for (const std::string& piece : pieces)
        codec.decode(std::span(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()), data);
    return data;
}

// Only 0xFF is doubled. In the last case, two IACs become four while 0xF0 and 0 pass through
// unchanged.
TEST(TelnetCodecTest, DoublesEveryIacOnTheWayOut) {
    EXPECT_EQ(TelnetCodec::escape(""), "");
    EXPECT_EQ(TelnetCodec::escape("abc"), "abc");
    EXPECT_EQ(TelnetCodec::escape(bytes({0xFF})), bytes({0xFF, 0xFF}));
    EXPECT_EQ(TelnetCodec::escape(bytes({1, 0xFF, 0xFF, 0xF0, 0})),
              bytes({1, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0, 0}));
}

// What comes from the server, in reads as it might be cut: the line's bytes that are left and
// the answers owed, after the client's own request at the start.
TEST(TelnetCodecTest, TakesOutCommandsAndAnswersNegotiationOnce) {
    // reads holds the server's pieces, data the line bytes expected after commands are removed,
    // and replies every answer owed, concatenated in order.
    struct Case {
        const char* name;
        std::vector<std::string> reads;
        std::string data;
        std::string replies;
    };
    // In the subnegotiation case, IAC IAC inside SB does not end it; only IAC SE does, even when
    // the IAC pairs are split across reads.
    const Case cases[] = {
        {"plain bytes", {"ab", "c"}, "abc", ""},
        {"IAC IAC is one 0xFF", {bytes({'a', kIac, kIac, 'b'})}, bytes({'a', 0xFF, 'b'}), ""},
        {"IAC IAC cut between reads", {bytes({'a', kIac}), bytes({kIac, 'b'})}, bytes({'a', 0xFF, 'b'}), ""},
        {"one-byte commands vanish", {bytes({'a', kIac, 241, 'b', kIac, 249})}, "ab", ""},
        {"subnegotiation vanishes, also with IAC IAC and cut anywhere",
         {bytes({'x', kIac, kSb, kOptionComPort, 101, 0, 0}), bytes({kIac}), bytes({kIac, 0x80, kIac}),
          bytes({kSe, 'y'})},
         "xy",
         ""},
        {"our requests agreed: no answer",
         {bytes({kIac, kDo, kOptionBinary, kIac, kWill, kOptionBinary, kIac, kDo, kOptionComPort})},
         "",
         ""},
        {"server offers go-ahead suppression: accepted once",
         {bytes({kIac, kWill, kOptionSuppressGoAhead}), bytes({kIac, kWill, kOptionSuppressGoAhead})},
         "",
         bytes({kIac, kDo, kOptionSuppressGoAhead})},
        {"server asks us to suppress go-ahead: agreed",
         {bytes({kIac, kDo, kOptionSuppressGoAhead})},
         "",
         bytes({kIac, kWill, kOptionSuppressGoAhead})},
        {"echo refused both ways",
         {bytes({kIac, kWill, 1, kIac, kDo, 1})},
         "",
         bytes({kIac, kDont, 1, kIac, kWont, 1})},
        {"negotiation cut between reads",
         {bytes({'a', kIac}), bytes({kWill}), bytes({24, 'b'})},
         "ab",
         bytes({kIac, kDont, 24})},
        {"turning off what is off needs no answer", {bytes({kIac, kWont, 1, kIac, kDont, 1})}, "", ""},
        {"binary turned off after it was agreed: acknowledged",
         {bytes({kIac, kDo, kOptionBinary, kIac, kDont, kOptionBinary})},
         "",
         bytes({kIac, kWont, kOptionBinary})},
        {"COM port option refused: no answer", {bytes({kIac, kDont, kOptionComPort})}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TelnetCodec codec;
        // The opening is WILL BINARY, DO BINARY, WILL COM-PORT. A later server DO or WILL for
        // these counts as agreement and needs no answer, while a first WILL for another option is
        // answered.
        EXPECT_EQ(codec.startNegotiation(),
                  bytes({kIac, kWill, kOptionBinary, kIac, kDo, kOptionBinary, kIac, kWill, kOptionComPort}));
        EXPECT_EQ(decodeInPieces(codec, c.reads), c.data);
        EXPECT_EQ(codec.takeReplies(), c.replies);
        // A second take returns nothing, so each reply is handed out once.
        EXPECT_EQ(codec.takeReplies(), "");
    }
}

TEST(TelnetCodecTest, KnowsWhichOptionsAreOn) {
    TelnetCodec codec;
    codec.startNegotiation();
    // The server agrees to our COM port offer, offers binary, and refuses option 1.
    decodeInPieces(codec, {bytes({kIac, kDo, kOptionComPort, kIac, kWill, kOptionBinary, kIac, kWont, 1})});
    // weDo is true only for COM port, which we offered with WILL and the server accepted with DO.
    // Binary is false here because the server never sent DO BINARY.
    EXPECT_TRUE(codec.weDo(kOptionComPort));
    EXPECT_FALSE(codec.weDo(kOptionBinary));
    // weAsk is true for binary, which we requested with DO and the server accepted with WILL. It
    // is false for COM port, which we only offered.
    EXPECT_TRUE(codec.weAsk(kOptionBinary));
    EXPECT_FALSE(codec.weAsk(kOptionComPort));
    EXPECT_TRUE(codec.serverDoes(kOptionBinary));
    // The WONT leaves option 1 off on the server side.
    EXPECT_FALSE(codec.serverDoes(1));
}

// IAC SB COM-PORT-OPTION command value IAC SE for baud rate, data size, parity, stop size and
// no flow control; a 0xFF in a value is doubled.
TEST(ComPortOptionTest, SettingCommandsCarryEachSetting) {
    // baud holds the expected value bytes after escaping, and the ints are the one-byte values
    // expected for data size, parity and stop size.
    struct Case {
        LineSettings settings;
        std::string baud;
        int dataBits;
        int parity;
        int stopBits;
    };
    // Baud is sent as four big-endian bytes, so 9600 = 0x2580 gives 0,0,0x25,0x80. Parity maps
    // None to 1, Odd to 2 and Even to 3. In the last case, 0x00FF00FF has two 0xFF bytes, each
    // doubled, so the value grows to six bytes.
    const Case cases[] = {
        {{9600, Parity::Even, 7, 1}, bytes({0, 0, 0x25, 0x80}), 7, 3, 1},
        {{19200, Parity::None, 8, 2}, bytes({0, 0, 0x4B, 0x00}), 8, 1, 2},
        {{115200, Parity::Odd, 8, 1}, bytes({0, 1, 0xC2, 0x00}), 8, 2, 1},
        {{4000000, Parity::None, 5, 1}, bytes({0, 0x3D, 0x09, 0x00}), 5, 1, 1},
        {{0x00FF00FF, Parity::None, 8, 1}, bytes({0, 0xFF, 0xFF, 0, 0xFF, 0xFF}), 8, 1, 1},
    };
    const auto command = [](int code, const std::string& value) {
        return bytes({kIac, kSb, kOptionComPort, code}) + value + bytes({kIac, kSe});
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings.baud);
        // The expected commands come in code order 1 to 5, concatenated into one string, with code
        // 5 always carrying value 1.
        EXPECT_EQ(comPortSettingCommands(c.settings),
                  command(1, c.baud) + command(2, bytes({c.dataBits})) + command(3, bytes({c.parity})) +
                      command(4, bytes({c.stopBits})) + command(5, bytes({1})));
    }
}

} // namespace
} // namespace qlx8::serial
