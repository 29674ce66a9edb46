/*
 * Feeds byte streams to RequestAssembler and checks which complete request frames come out of
 * feed(), one string per frame, in arrival order. ASCII frames run from a colon to a line feed,
 * and RTU reads and writes end by their known length. Other RTU frames end only when silence() is
 * called, and TCP frames end at the length in their MBAP header. pending() tells whether bytes are
 * held, and input that is oversized or cannot start a frame is dropped so the next well-formed
 * request is still found.
 */
#include "sim/request_assembler.h"
#include "sim_frames.h"

#include <gtest/gtest.h>

namespace qlx8::sim {
namespace {

using modbus::Mode;

TEST(RequestAssembler, AsciiFramesRunFromColonToLineFeed) {
    RequestAssembler assembler{Mode::Ascii};
    const std::string frame = testing::readRequest(1, 0x4700, 8, Mode::Ascii);
    // Bytes before the colon are discarded; the first five characters of the frame are held until
    // the rest arrives.
    EXPECT_TRUE(assembler.feed("\x07noise" + frame.substr(0, 5)).empty());
    EXPECT_EQ(assembler.feed(frame.substr(5)), std::vector<std::string>{frame});
    // The held ":0103" is thrown away when the full frame's own colon arrives, so only the two
    // whole frames come out.
    EXPECT_EQ(assembler.feed(":0103" + frame + frame), (std::vector<std::string>{frame, frame}))
        << "a colon restarts the frame";
    EXPECT_FALSE(assembler.pending());
}

TEST(RequestAssembler, OverlongAsciiFrameIsDropped) {
    RequestAssembler assembler{Mode::Ascii};
    const std::string frame = testing::readRequest(1, 0x4700, 8, Mode::Ascii);
    // A body of kMaxAsciiFrame characters plus colon and line end exceeds the limit, so nothing is
    // returned and the next frame still parses.
    EXPECT_TRUE(assembler.feed(":" + std::string(RequestAssembler::kMaxAsciiFrame, '0') + "\r\n").empty());
    EXPECT_EQ(assembler.feed(frame), std::vector<std::string>{frame});
}

TEST(RequestAssembler, RtuReadAndWriteEndByLengthOthersBySilence) {
    RequestAssembler assembler{Mode::Rtu};
    const std::string read = testing::readRequest(1, 0x4700, 8, Mode::Rtu);
    const std::string write = testing::writeRequest(1, 0x1008, 5, Mode::Rtu);
    EXPECT_EQ(assembler.feed(read + write), (std::vector<std::string>{read, write}));
    // This function code has no length the assembler works out, so the frame is held until a
    // silence ends it. A second silence returns nothing because the buffer is empty.
    const std::string other = testing::requestFrame({1, 0x10, 0, 0, 0, 1, 2, 0, 0}, Mode::Rtu);
    EXPECT_TRUE(assembler.feed(other).empty());
    EXPECT_TRUE(assembler.pending());
    EXPECT_EQ(assembler.silence(), other);
    EXPECT_FALSE(assembler.silence());
}

TEST(RequestAssembler, OverlongRtuBurstIsDroppedUpToTheSilence) {
    RequestAssembler assembler{Mode::Rtu};
    // A burst longer than kMaxRtuFrame yields no frame, even at the silence, and leaves the
    // assembler ready for the next read.
    EXPECT_TRUE(assembler.feed(std::string(RequestAssembler::kMaxRtuFrame + 10, '\x10')).empty());
    EXPECT_FALSE(assembler.silence());
    const std::string read = testing::readRequest(1, 0x4700, 8, Mode::Rtu);
    EXPECT_EQ(assembler.feed(read), std::vector<std::string>{read});
}

// Over a network only the length ends a request: a pause in the stream means nothing, and a byte
// that cannot start a request is dropped.
TEST(RequestAssembler, RtuOverANetworkIsCutByLengthOnly) {
    RequestAssembler assembler{Mode::Rtu, true};
    const std::string read = testing::readRequest(1, 0x4700, 8, Mode::Rtu);
    // The true flag selects network mode: the two leading bytes cannot start a request and are
    // dropped, and the three read bytes are kept.
    EXPECT_TRUE(assembler.feed("\x10\x22" + read.substr(0, 3)).empty());
    EXPECT_FALSE(assembler.silence()) << "no silence ends a frame";
    EXPECT_EQ(assembler.feed(read.substr(3) + read), (std::vector<std::string>{read, read}));
}

TEST(RequestAssembler, MbapFramesAreAsLongAsTheirHeadersSay) {
    RequestAssembler assembler{Mode::Tcp};
    const std::string read = testing::readRequest(1, 0x4700, 8, Mode::Tcp);
    const std::string write = testing::writeRequest(1, 0x1008, 5, Mode::Tcp);
    EXPECT_TRUE(assembler.feed(read.substr(0, 4)).empty());
    EXPECT_EQ(assembler.feed(read.substr(4) + write), (std::vector<std::string>{read, write}));
    // The protocol field is 7 rather than 0, so the six header bytes are discarded instead of
    // waiting for a body.
    EXPECT_TRUE(assembler.feed(std::string("\x00\x01\x00\x07\x00\x06", 6)).empty()) << "protocol 7";
    EXPECT_FALSE(assembler.pending()) << "a header that cannot be one is dropped";
    EXPECT_EQ(assembler.feed(read), std::vector<std::string>{read});
    EXPECT_FALSE(assembler.silence());
}

} // namespace
} // namespace qlx8::sim
