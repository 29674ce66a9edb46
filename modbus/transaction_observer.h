#pragma once

#include "modbus/frame_codec.h"
#include "modbus/line_discipline.h"
#include "modbus/scan_schedule.h"

#include <cstdint>
#include <span>

namespace qlx8::modbus {

struct TransactionEnd {
    TransactionOutcome outcome = TransactionOutcome::TimedOut;
    FrameFault fault = FrameFault::None; // for BadFrame: where the frame failed
    const Frame& received;               // what arrived for the request, an adapter's echo taken out
    // The message bytes (address, function code, data) of an answer, an exception, and of a
    // bad frame that got as far as its station or byte count check; empty otherwise.
    std::span<const std::uint8_t> message;
    bool echoRemoved = false;            // the adapter's echo of the request came first and was taken out
    const LineKnowledge* line = nullptr; // what the line has shown of the controller and the adapter
};

// Watches the transaction engine: each request as it goes out and how it ended. The engine calls
// it only while one is set, and passes what it already holds, so watching costs nothing while no
// one watches. All calls come on the user-interface thread.
class TransactionObserver {
public:
    virtual ~TransactionObserver() = default;
    virtual void requestSent(const Outgoing& outgoing, const Frame& frame, Mode mode) = 0;
    virtual void transactionEnded(const TransactionEnd& end) = 0;
    // A frame of another transaction (TCP), thrown away whole while the request in flight waits on.
    virtual void strayFrame(const Frame& frame, Mode mode) {
        static_cast<void>(frame);
        static_cast<void>(mode);
    }
};

} // namespace qlx8::modbus
