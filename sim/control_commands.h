#pragma once

#include "sim/line_faults.h"
#include "sim/modbus_server.h"
#include "sim/network_server.h"
#include "sim/register_model.h"
#include "sim/reply_faults.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qlx8::sim {

// What the control channel's commands act on.
struct ControlTarget {
    RegisterModel& model;
    const ServerStats& stats;
    ReplyFaults& faults;
    LineFaults& line;
    // Takes the line away as an unplugged adapter would; false when there is nothing to take away.
    std::function<bool()> vanish;
    // Brings a vanished line back; false when that is not possible.
    std::function<bool()> replug;
    // Requests and clients by transport.
    std::function<TransportCounts()> transports;
    // The line's settings as the device holds them ("ok 19200 8N1").
    std::function<std::string()> lineSettings;
};

// One line of the control protocol in, one reply line out (without line end):
//   get ADDR               -> ok VALUE
//   set ADDR VALUE         -> ok
//   fault KIND [COUNT]     KIND: drop corrupt split wrong-address noise  -> ok
//   fault delay MS [COUNT] -> ok
//   fault exception CODE [COUNT]  the replies become exception replies with CODE -> ok
//   fault duplicate [COUNT [GAP_MS]]  the replies go out twice, the copy GAP_MS (default 80) after
//                                     the first -> ok
//   fault bytewise [COUNT]  the replies go out a byte per segment -> ok
//   fault join [COUNT]      each reply is held back and goes out with the next one -> ok
//   fault wrong-id [COUNT]  Modbus TCP: the replies carry a wrong transaction id -> ok
//   fault wrong-id-first [COUNT]  Modbus TCP: a copy with a wrong transaction id goes first -> ok
//   fault echo on|off      every byte the program sends comes back to it -> ok
//   fault silent on|off    the controller hears nothing; the line (and an echo) stays -> ok
//   fault vanish
//   fault clear            ends every fault but the echo, which belongs to the adapter -> ok
//   replug                 -> ok
//   line                   -> ok BAUD DATA-BITS PARITY STOP-BITS as set on the device, e.g. ok 19200 8N1
//   stats                  -> ok requests=N replies=N exceptions=N rejected=N foreign=N
//                             request-bytes=N reply-bytes=N line-requests=N tcp-requests=N
//                             modbus-tcp-requests=N tcp-clients=N modbus-tcp-clients=N
// Numbers are decimal or 0x hex; values may be negative (16-bit two's complement). Failures
// answer "error <reason>".
std::string executeControl(std::string_view line, ControlTarget& target);

// A whole token as a number: decimal, or hex after 0x; an optional leading minus.
std::optional<long> parseNumber(std::string_view token);

} // namespace qlx8::sim
