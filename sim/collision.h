#pragma once

#include "modbus/frame_codec.h"
#include "sim/reply_faults.h"

#include <span>
#include <string>
#include <vector>

namespace qlx8::sim {

// What the master hears when two or more controllers answer the same request at once: on RS-485
// their drivers overlap, so each byte on the wire is the OR of the bytes they send together, as
// long as the longest reply. The result is never a valid frame, even when the replies are the
// same bytes (two controllers with identical registers): its check is then spoiled.
std::string collide(std::span<const std::string> replies, modbus::Mode mode);

} // namespace qlx8::sim

namespace qlx8::sim {

// A controller hears a line request only in its own framing; behind a Modbus TCP gateway (request
// mode Tcp) every request reaches it in its own framing.
inline bool hearsFraming(modbus::Mode own, modbus::Mode request) {
    return request == modbus::Mode::Tcp || own == request;
}

// What reaches the master of the answers several controllers gave one request, each in its pieces:
// the one answer as it is, or their collision in one piece, sent when the first of them starts.
// Behind a gateway (mode Tcp) a collision is no reply: the gateway drops what fails its check.
std::vector<TimedChunk> onTheWire(std::vector<std::vector<TimedChunk>> answers, modbus::Mode mode);

} // namespace qlx8::sim
