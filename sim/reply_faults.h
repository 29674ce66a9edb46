#pragma once

#include "modbus/frame_codec.h"

#include <array>
#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace qlx8::sim {

// Faults of the line that the control channel arms for the next replies. The last four are a
// network's: the reply a byte per segment, held back to go out with the next reply, and (TCP only)
// with a wrong transaction id, or after a copy with a wrong one.
enum class ReplyFault {
    Drop,
    Corrupt,
    Delay,
    Split,
    WrongAddress,
    Noise,
    Exception,
    Duplicate,
    Bytewise,
    Join,
    WrongId,
    WrongIdFirst,
};
inline constexpr std::size_t kReplyFaultCount = 12;

std::optional<ReplyFault> replyFaultFromName(std::string_view name);

// A piece of a reply and how long after the previous piece (or the request) it goes out.
struct TimedChunk {
    std::chrono::microseconds after{0};
    std::string bytes;
    // Part of the second copy of a duplicated reply: the controller is done with the request and
    // listens again while it waits to go out.
    bool repeat = false;
    // Held back, to go out in one piece with the next reply (joinHeldBack).
    bool holdBack = false;
};

// Takes the reply held back before (`heldBack`) into the first piece of `chunks`, and keeps the
// pieces held back now in `heldBack` instead; each connection keeps its own.
void joinHeldBack(std::vector<TimedChunk>& chunks, std::string& heldBack);

class ReplyFaults {
public:
    // Gap between the pieces of a split reply: shorter than the program's time-out, longer than
    // a pseudo-terminal's delivery of one write.
    static constexpr std::chrono::milliseconds kSplitGap{20};
    // Gap between the bytes of a reply sent a byte per segment: each goes out by itself.
    static constexpr std::chrono::milliseconds kBytewiseGap{1};
    static constexpr std::size_t kSplitPieces = 3;
    // Silence between the two copies of a duplicated reply unless armed with another: of the order
    // of an RTU master's time-out, so the copy lands while the next request waits for its answer.
    static constexpr std::chrono::milliseconds kDuplicateGap{80};

    explicit ReplyFaults(std::uint32_t seed) : random_(seed) {}

    // The next `count` replies suffer `fault`; a delay holds each of them back by `delay`.
    void arm(ReplyFault fault, int count, std::chrono::milliseconds delay = {});
    // The next `count` replies become exception replies with `code` to the request's function.
    void armException(std::uint8_t code, int count);
    // The next `count` replies go out twice, the copy `gap` after the first one ended.
    void armDuplicate(int count, std::chrono::milliseconds gap = kDuplicateGap);
    void clear();
    int remaining(ReplyFault fault) const { return armed_[index(fault)].remaining; }

    // What goes on the wire for one reply, with all armed faults applied.
    std::vector<TimedChunk> shape(std::string reply, modbus::Mode mode);

private:
    struct Armed {
        int remaining = 0;
        std::chrono::milliseconds delay{0}; // how late a delayed reply comes, or a duplicate's gap
        std::uint8_t exceptionCode = 0;
    };
    static std::size_t index(ReplyFault fault) { return static_cast<std::size_t>(fault); }
    bool take(ReplyFault fault);
    void corrupt(std::string& reply, modbus::Mode mode);
    void refuse(std::string& reply, modbus::Mode mode) const;
    std::string noise();
    void wrongTransaction(std::string& reply) const;

    std::array<Armed, kReplyFaultCount> armed_{};
    std::mt19937 random_;
};

} // namespace qlx8::sim
