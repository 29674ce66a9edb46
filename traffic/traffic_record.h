#pragma once

#include "modbus/frame_codec.h"
#include "modbus/request_builder.h"
#include "modbus/scan_schedule.h"
#include "modbus/transaction_observer.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace qlx8::traffic {

// One finished transaction as the traffic monitor keeps it.
struct TrafficRecord {
    std::uint64_t number = 0; // counts from 1 since the log began
    std::chrono::system_clock::time_point sentAt{};
    std::chrono::microseconds roundTrip{0};
    modbus::Mode mode = modbus::Mode::Ascii;
    int step = 0;                           // the scan step of a read
    std::optional<modbus::WriteKind> write; // the flow a write belongs to; empty for a read
    bool job = false;                       // one of the link's jobs (a settings file read), not the scan
    modbus::Request request;
    modbus::Frame requestFrame;
    modbus::TransactionOutcome outcome = modbus::TransactionOutcome::TimedOut;
    modbus::FrameFault fault = modbus::FrameFault::None;
    modbus::Frame received;            // what arrived for the request
    bool echoRemoved = false;          // the adapter's echo of the request came first and was taken out
    std::vector<std::uint8_t> message; // address, function code, data (see TransactionEnd)
};

// What the monitor has seen since it was last cleared.
struct TrafficCounters {
    int requests = 0;
    int answers = 0;
    int timeouts = 0;
    int badFrames = 0;
    int exceptions = 0;
    int strays = 0;             // Modbus TCP frames of another transaction, thrown away
    modbus::LineKnowledge line; // what the line has shown of the controller and the adapter
};

} // namespace qlx8::traffic
