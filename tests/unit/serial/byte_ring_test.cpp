/*
 * Tests ByteRing, a fixed-capacity byte queue. push copies as many bytes as fit and returns that
 * count, peek reads at an offset without removing anything, and consume drops bytes from the
 * front. writableSpan with commit, and readableSpan, give direct access to the contiguous run up
 * to the wrap point.
 */
#include "serial/byte_ring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <string>
#include <vector>

namespace qlx8::serial {
namespace {

std::vector<std::uint8_t> bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

std::string drain(ByteRing& ring) {
    std::string out;
    // Stops when peek(0) returns an empty optional, so the ring is empty afterwards.
    while (const auto byte = ring.peek(0)) {
        out.push_back(static_cast<char>(*byte));
        ring.consume(1);
    }
    return out;
}

TEST(ByteRingTest, FullFlagTellsFullFromEmptyWhenPositionsMeet) {
    ByteRing ring(4);
    EXPECT_TRUE(ring.empty());
    // Only 4 of the 6 bytes fit, so "ef" is dropped and not queued.
    EXPECT_EQ(ring.push(bytes("abcdef")), 4U);
    EXPECT_TRUE(ring.full());
    EXPECT_FALSE(ring.empty());
    EXPECT_EQ(ring.size(), 4U);
    EXPECT_EQ(ring.push(bytes("x")), 0U);
    EXPECT_EQ(drain(ring), "abcd");
    EXPECT_TRUE(ring.empty());
}

TEST(ByteRingTest, KeepsOrderAcrossTheWrapPoint) {
    ByteRing ring(5);
    std::string expected;
    std::string got;
    // Push and consume in uneven steps so the positions wrap many times.
    for (int round = 0; round < 20; ++round) {
        const std::string chunk = std::to_string(round * 7);
        const std::size_t pushed = ring.push(bytes(chunk));
        // Only the accepted prefix of each chunk is expected back.
        expected += chunk.substr(0, pushed);
        for (int i = 0; i < 2; ++i) {
            if (const auto byte = ring.peek(0)) {
                got.push_back(static_cast<char>(*byte));
                ring.consume(1);
            }
        }
    }
    got += drain(ring);
    EXPECT_EQ(got, expected);
}

TEST(ByteRingTest, PeekReadsAheadWithoutConsuming) {
    ByteRing ring(8);
    ring.push(bytes("abc"));
    EXPECT_EQ(ring.peek(2), std::optional<std::uint8_t>('c'));
    EXPECT_EQ(ring.peek(3), std::nullopt);
    ring.consume(2);
    EXPECT_EQ(ring.size(), 1U);
    // Consuming more than the ring holds just empties it.
    ring.consume(10);
    EXPECT_TRUE(ring.empty());
}

TEST(ByteRingTest, SpansCoverTheContiguousPartsUpToTheWrapPoint) {
    ByteRing ring(6);
    ring.push(bytes("abcd"));
    ring.consume(3); // head at 3, tail at 4
    // From tail 4 to the end of the 6-byte buffer only 2 bytes are contiguous, even though 5 are
    // free.
    EXPECT_EQ(ring.writableSpan().size(), 2U);
    ring.push(bytes("efgh")); // wraps: e f at 4-5, g h at 0-1
    EXPECT_EQ(ring.size(), 5U);
    const auto first = ring.readableSpan();
    // The first readable run ends at the buffer's end, so "gh" comes only after consuming it.
    EXPECT_EQ(std::string(first.begin(), first.end()), "def");
    ring.consume(first.size());
    const auto second = ring.readableSpan();
    EXPECT_EQ(std::string(second.begin(), second.end()), "gh");
}

TEST(ByteRingTest, CommitAddsOnlyWhatTheWritableSpanHeld) {
    ByteRing ring(4);
    auto room = ring.writableSpan();
    ASSERT_EQ(room.size(), 4U);
    std::iota(room.begin(), room.end(), std::uint8_t{1});
    // Commit is limited to the 4 bytes the span held, not the 9 asked for.
    ring.commit(9);
    EXPECT_TRUE(ring.full());
    EXPECT_TRUE(ring.writableSpan().empty());
    ring.clear();
    EXPECT_TRUE(ring.empty());
}

} // namespace
} // namespace qlx8::serial
