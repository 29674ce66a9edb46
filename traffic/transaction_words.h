#pragma once

#include "traffic/traffic_record.h"

#include <string>

namespace qlx8::traffic {

// A transaction in words, one text per column of the monitor.
struct TransactionWords {
    std::string time;      // local wall time the request went out, "19:04:05.120"
    std::string direction; // "read" (from the controller) or "write" (to it)
    std::string belongsTo; // "step 42", "edit", "settings word", "job" ...
    std::string registers; // "0x4708 sv1..sv8"
    std::string values;    // "sv1=25.0 sv2=30.0", the answer's for a read, the request's for a write
    std::string roundTrip; // "12.4 ms"
    std::string outcome;   // "answer", "time-out", "bad frame: LRC mismatch", "exception 02 illegal ..."
};

TransactionWords describe(const TrafficRecord& record);

// How the transaction ended, in words.
std::string outcomeText(const TrafficRecord& record);

// A frame as it went over the line: ASCII as its text with CR and LF spelled out, RTU as hex bytes.
std::string rawFrame(const modbus::Frame& frame, modbus::Mode mode);

} // namespace qlx8::traffic
