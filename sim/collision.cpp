#include "sim/collision.h"

#include "sim/frame_format.h"

#include <algorithm>

namespace qlx8::sim {

namespace {

// The low bit of the last byte of the check: RTU's CRC high byte, or ASCII's LRC low digit (the
// CR LF after it stays); an MBAP frame has no check, so its protocol id is spoiled. A frame that
// passed its check fails it after this change.
void spoilCheck(std::string& frame, modbus::Mode mode) {
    const std::size_t at = mode == modbus::Mode::Tcp     ? 3
                           : mode == modbus::Mode::Ascii ? frame.size() - 3
                                                         : frame.size() - 1;
    frame[at] = static_cast<char>(frame[at] ^ 0x01);
}

} // namespace

std::string collide(std::span<const std::string> replies, modbus::Mode mode) {
    std::string wire;
    for (const std::string& reply : replies) {
        if (reply.size() > wire.size())
            wire.resize(reply.size(), '\0');
        for (std::size_t i = 0; i < reply.size(); ++i)
            wire[i] = static_cast<char>(wire[i] | reply[i]);
    }
    if (replies.size() > 1 && decodeFrame(wire, mode))
        spoilCheck(wire, mode);
    return wire;
}

std::vector<TimedChunk> onTheWire(std::vector<std::vector<TimedChunk>> answers, modbus::Mode mode) {
    std::erase_if(answers, [](const std::vector<TimedChunk>& chunks) { return chunks.empty(); });
    if (answers.size() < 2)
        return answers.empty() ? std::vector<TimedChunk>{} : std::move(answers.front());
    if (mode == modbus::Mode::Tcp)
        return {};
    std::vector<std::string> overlapping;
    auto start = answers.front().front().after;
    for (const auto& chunks : answers) {
        std::string bytes;
        for (const TimedChunk& chunk : chunks)
            if (!chunk.repeat)
                bytes += chunk.bytes;
        overlapping.push_back(std::move(bytes));
        start = std::min(start, chunks.front().after);
    }
    return {TimedChunk{start, collide(overlapping, mode)}};
}

} // namespace qlx8::sim
