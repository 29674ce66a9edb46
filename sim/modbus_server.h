#pragma once

#include "modbus/frame_codec.h"
#include "sim/register_model.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace qlx8::sim {

struct ServerStats {
    std::uint64_t requests = 0;   // well-formed frames for this station (or broadcast)
    std::uint64_t replies = 0;    // replies produced, exceptions included
    std::uint64_t exceptions = 0; // exception replies
    std::uint64_t rejected = 0;   // frames dropped for a bad LRC/CRC or a malformed shape
    std::uint64_t foreign = 0;    // good frames for another station
    // Characters on the wire of the answered requests and of their replies: what a benchmark
    // needs to reckon the line's own limit for the mix of requests it saw.
    std::uint64_t requestBytes = 0;
    std::uint64_t replyBytes = 0;
};

// The controller's Modbus side with no I/O: a complete request frame in, the reply frame out (or
// nothing where a controller stays silent: bad checksum, another station, broadcast).
class ModbusServer {
public:
    static constexpr std::uint8_t kBroadcastAddress = 0;

    explicit ModbusServer(RegisterModel& model) : model_(model) {}

    // The reply uses the framing and station address of the request (in TCP its unit id and
    // transaction id), even when the request changes the controller's line settings.
    std::optional<modbus::Frame> handle(std::string_view frame, modbus::Mode mode);

    RegisterModel& model() { return model_; }
    const ServerStats& stats() const { return stats_; }

private:
    std::vector<std::uint8_t> answer(std::span<const std::uint8_t> request);

    RegisterModel& model_;
    ServerStats stats_;
};

} // namespace qlx8::sim
