#pragma once

#include "sim/bus.h"
#include "sim/line_faults.h"
#include "sim/network_server.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qlx8::sim {

// What the control channel's commands act on.
struct ControlTarget {
    Bus& bus;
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

// One line of the control protocol in, one reply line out (without line end). A command acts on
// the first controller on the list, or on the whole line; "station N" before or after it makes
// it act on the controller at station address N instead (the first one there, when several are):
// "station 5 get 0x4700", "fault drop 2 station 5".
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
//   fault silent on|off    no controller (with a station: that one) hears anything; the line (and
//                          an echo) stays -> ok
//   fault vanish
//   fault clear            ends every fault of every controller and the line's silence, but not
//                          the echo, which belongs to the adapter (with a station: that
//                          controller's faults and silence) -> ok
//   address N              the controller's settings word takes station address N, as the
//                          program's settings dialog would write it; a controller moved to the
//                          address of another answers together with it -> ok
//   stations               -> ok ADDRESS:FRAMING:BAUD[:silent] for each controller in list order,
//                             e.g. ok 1:rtu:9600 2:rtu:9600:silent
//   replug                 -> ok
//   line                   -> ok BAUD DATA-BITS PARITY STOP-BITS as set on the device, e.g. ok 19200 8N1
//   stats                  -> ok requests=N replies=N exceptions=N rejected=N foreign=N
//                             request-bytes=N reply-bytes=N line-requests=N tcp-requests=N
//                             modbus-tcp-requests=N tcp-clients=N modbus-tcp-clients=N
//                             station-A-requests=N station-A-replies=N (for each station address A)
//                          the totals count a request once, whoever hears it, and a reply once,
//                          whoever sends it; with a station: that controller's requests=N to
//                          reply-bytes=N
// Echo, vanish, replug and line belong to the line and take no station. Numbers are decimal or
// 0x hex; values may be negative (16-bit two's complement). Failures answer "error <reason>".
std::string executeControl(std::string_view line, ControlTarget& target);

// A whole token as a number: decimal, or hex after 0x; an optional leading minus.
std::optional<long> parseNumber(std::string_view token);

} // namespace qlx8::sim
