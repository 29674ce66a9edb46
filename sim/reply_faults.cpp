/*
 * Turns one encoded reply into the timed pieces that go on the wire, after applying every fault
 * armed on a ReplyFaults. Arming sets a countdown per fault in armed_. For each reply, shape takes
 * one count from every armed fault. It then rewrites the bytes (exception, station address,
 * flipped bit, leading noise, transaction id), cuts them into pieces, appends a repeated copy and
 * adds delay. Each connection runs joinHeldBack on the result, so pieces marked held back wait
 * until a later reply carries them. Names from the control channel map to faults through a fixed
 * table.
 */
#include "sim/reply_faults.h"

#include "modbus/modbus_codes.h"
#include "sim/frame_format.h"

#include <algorithm>
#include <utility>

namespace qlx8::sim {

namespace {

struct FaultName {
    std::string_view name;
    ReplyFault fault;
};

// replyFaultFromName searches this table in order, so the first entry whose name matches wins.
constexpr std::array<FaultName, kReplyFaultCount> kFaultNames{{
    {"drop", ReplyFault::Drop},
    {"corrupt", ReplyFault::Corrupt},
    {"delay", ReplyFault::Delay},
    {"split", ReplyFault::Split},
    {"wrong-address", ReplyFault::WrongAddress},
    {"noise", ReplyFault::Noise},
    {"exception", ReplyFault::Exception},
    {"duplicate", ReplyFault::Duplicate},
    {"bytewise", ReplyFault::Bytewise},
    {"join", ReplyFault::Join},
    {"wrong-id", ReplyFault::WrongId},
    {"wrong-id-first", ReplyFault::WrongIdFirst},
}};

// Far from the transaction ids a client has in use: an id no request in flight has.
constexpr std::uint16_t kWrongIdOffset = 0x8000;

// Upper bound of the random count of junk bytes that noise() puts before a reply; at least one
// byte is always added.
constexpr int kMaxNoiseBytes = 4;

} // namespace

// shape sets holdBack on all pieces of a reply or on none, so testing the first piece is enough. A
// held-back reply is appended to heldBack and nothing goes out now. Otherwise any bytes held back
// earlier are put before the first piece. An empty list (a dropped reply) leaves heldBack as it is
// for the next reply.
void joinHeldBack(std::vector<TimedChunk>& chunks, std::string& heldBack) {
    if (!chunks.empty() && chunks.front().holdBack) {
        for (const TimedChunk& chunk : chunks)
            heldBack += chunk.bytes;
        chunks.clear();
        return;
    }
    if (!chunks.empty())
        chunks.front().bytes.insert(0, std::exchange(heldBack, {}));
}

// Exact, case-sensitive comparison; an unknown name gives nullopt.
std::optional<ReplyFault> replyFaultFromName(std::string_view name) {
    for (const FaultName& entry : kFaultNames) {
        if (entry.name == name)
            return entry.fault;
    }
    return std::nullopt;
}

// Replaces whatever was armed for this fault, including a count still pending. A negative count
// disarms like zero, and the fresh Armed resets the stored exception code to 0.
void ReplyFaults::arm(ReplyFault fault, int count, std::chrono::milliseconds delay) {
    armed_[index(fault)] = Armed{std::max(count, 0), delay};
}

void ReplyFaults::armException(std::uint8_t code, int count) {
    armed_[index(ReplyFault::Exception)] = Armed{std::max(count, 0), {}, code};
}

// The gap is kept in the delay field, which shape reads as duplicateGap.
void ReplyFaults::armDuplicate(int count, std::chrono::milliseconds gap) {
    armed_[index(ReplyFault::Duplicate)] = Armed{std::max(count, 0), gap};
}

void ReplyFaults::clear() {
    armed_.fill(Armed{});
}

// Consumes one count and reports whether one was left. Example: armed with 2, the first two calls
// return true and the third returns false.
bool ReplyFaults::take(ReplyFault fault) {
    Armed& armed = armed_[index(fault)];
    if (armed.remaining == 0)
        return false;
    --armed.remaining;
    return true;
}

std::vector<TimedChunk> ReplyFaults::shape(std::string reply, modbus::Mode mode) {
    // Delay and gap stay stored after their counts run out; they only take effect when the
    // matching take below returns true.
    const std::chrono::milliseconds delay = armed_[index(ReplyFault::Delay)].delay;
    const std::chrono::milliseconds duplicateGap = armed_[index(ReplyFault::Duplicate)].delay;
    // Every armed fault counts this reply, even when an earlier one already spoiled it.
    const bool drop = take(ReplyFault::Drop);
    const bool refused = take(ReplyFault::Exception);
    const bool wrongAddress = take(ReplyFault::WrongAddress);
    const bool corrupted = take(ReplyFault::Corrupt);
    const bool noisy = take(ReplyFault::Noise);
    const bool delayed = take(ReplyFault::Delay);
    const bool split = take(ReplyFault::Split);
    const bool duplicated = take(ReplyFault::Duplicate);
    const bool bytewise = take(ReplyFault::Bytewise);
    const bool heldBack = take(ReplyFault::Join);
    // take runs before the mode test, so on a serial line a TCP-only fault still spends its count
    // without any effect.
    const bool wrongId = take(ReplyFault::WrongId) && mode == modbus::Mode::Tcp;
    const bool wrongIdFirst = take(ReplyFault::WrongIdFirst) && mode == modbus::Mode::Tcp;
    // A dropped reply yields no pieces, but every other armed count has already been taken for it.
    if (drop)
        return {};
    // Re-encoding gives an MBAP frame transaction id 0: the reply's own goes back in.
    const std::string original = reply;
    // Copies the id from `original`, the reply before any change, so each re-encode below restores
    // the request's id.
    const auto keepTransaction = [&] {
        if (mode == modbus::Mode::Tcp)
            modbus::stampTransactionId(reply, modbus::mbapTransactionId(original));
    };
    // Both re-encoding steps run before the byte-level damage further down, so a re-encode cannot
    // undo corruption or noise.
    if (refused) {
        refuse(reply, mode);
        keepTransaction();
    }
    // Example: station 5 becomes 6, and 247 wraps to 1 (247 % 247 + 1). A reply that does not
    // decode is left unchanged.
    if (wrongAddress) {
        // A well-formed answer, but from the next station along.
        if (auto message = decodeFrame(reply, mode); message && !message->empty()) {
            (*message)[0] = static_cast<std::uint8_t>((*message)[0] % 247 + 1);
            reply = encodeFrame(*message, mode);
            keepTransaction();
        }
    }
    if (corrupted)
        corrupt(reply, mode);
    if (noisy)
        reply = noise() + reply;
    if (wrongId)
        wrongTransaction(reply);
    // The stray frame with the shifted id goes first, followed directly by the reply in the same
    // piece stream.
    if (wrongIdFirst) {
        std::string stray = reply;
        wrongTransaction(stray);
        reply = stray + reply;
    }

    std::vector<TimedChunk> chunks;
    // Bytewise takes precedence over split. Example: a 12-byte reply split gives pieceLength (12 +
    // 2) / 3 = 4 and pieces of 4, 4 and 4. An 8-byte reply gives pieceLength 3 and pieces of 3, 3
    // and 2.
    const std::size_t pieces = bytewise ? reply.size() : split ? std::min(kSplitPieces, reply.size()) : 1;
    const auto gap = bytewise ? kBytewiseGap : kSplitGap;
    const std::size_t pieceLength = (reply.size() + pieces - 1) / pieces;
    // The first piece has no gap of its own (the delay is added below); each later piece waits
    // `gap` after the previous one.
    for (std::size_t at = 0; at < reply.size(); at += pieceLength)
        chunks.push_back(
            {chunks.empty() ? std::chrono::milliseconds{0} : gap, reply.substr(at, pieceLength)});
    // Appends a copy of every piece, marked repeat. Only the copy's first piece waits
    // duplicateGap; the others keep their gaps. Example: 3 split pieces become 6, and the fourth
    // follows after duplicateGap.
    if (duplicated && !chunks.empty()) {
        const std::size_t firstCopyEnd = chunks.size();
        for (std::size_t i = 0; i < firstCopyEnd; ++i) {
            TimedChunk repeat = chunks[i];
            repeat.repeat = true;
            chunks.push_back(std::move(repeat));
        }
        chunks[firstCopyEnd].after = duplicateGap;
    }
    // Gaps are relative to the previous piece, so delaying only the first piece moves the whole
    // reply, copies included.
    if (delayed && !chunks.empty())
        chunks.front().after += delay;
    for (TimedChunk& chunk : chunks)
        chunk.holdBack = heldBack;
    return chunks;
}

// A reply shorter than the MBAP header stays unchanged. The 16-bit cast wraps: id 0x9000 becomes
// 0x1000.
void ReplyFaults::wrongTransaction(std::string& reply) const {
    if (reply.size() >= modbus::kMbapHeaderLength)
        modbus::stampTransactionId(
            reply, static_cast<std::uint16_t>(modbus::mbapTransactionId(reply) + kWrongIdOffset));
}

// Flips the low bit of one byte inside the checked part of the frame, so that its LRC or CRC no
// longer matches while start and line end stay in place. An MBAP frame has no check: its protocol
// id is spoiled instead, so that the damage shows.
void ReplyFaults::corrupt(std::string& reply, modbus::Mode mode) {
    // reply[3] is the low byte of the MBAP protocol id.
    if (mode == modbus::Mode::Tcp) {
        if (reply.size() >= modbus::kMbapHeaderLength)
            reply[3] = static_cast<char>(reply[3] ^ 0x01);
        return;
    }
    // ASCII keeps its leading ':' (first = 1) and trailing CR LF (end = size - 2), while RTU may
    // hit any byte, CRC included. Example: a 17-character ASCII reply picks an index from 1 to 14.
    const std::size_t first = mode == modbus::Mode::Ascii ? 1 : 0;
    const std::size_t end =
        mode == modbus::Mode::Ascii ? reply.size() - std::min<std::size_t>(reply.size(), 2) : reply.size();
    // Too short to hold anything between the start and the line end, so the reply stays unchanged.
    if (end <= first)
        return;
    const std::size_t at = std::uniform_int_distribution<std::size_t>(first, end - 1)(random_);
    reply[at] = static_cast<char>(reply[at] ^ 0x01);
}

// Replaces the reply by an exception reply of the same station to the same function.
void ReplyFaults::refuse(std::string& reply, modbus::Mode mode) const {
    // A reply that does not decode, or that lacks a function code, stays as it is. Otherwise the
    // result keeps the station, ORs kExceptionBit into the function code and carries the armed
    // exception code.
    const auto message = decodeFrame(reply, mode);
    if (!message || message->size() < 2)
        return;
    const std::vector<std::uint8_t> exception{
        (*message)[0], static_cast<std::uint8_t>((*message)[1] | modbus::kExceptionBit),
        armed_[index(ReplyFault::Exception)].exceptionCode};
    reply = encodeFrame(exception, mode);
}

// Bytes of any value drawn from the seeded generator; the same seed and sequence of calls repeat
// the same noise and corruption positions.
std::string ReplyFaults::noise() {
    std::string bytes;
    const int count = std::uniform_int_distribution<int>(1, kMaxNoiseBytes)(random_);
    for (int i = 0; i < count; ++i)
        bytes += static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random_));
    return bytes;
}

} // namespace qlx8::sim
