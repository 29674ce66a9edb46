/*
 * Builds records from the engine's notifications in two steps. requestSent keeps the new request
 * as pending, with the time it left. transactionEnded completes that pending record with the
 * outcome and frames and hands it to add. add numbers the record, counts it and stores it in the
 * ring, telling the listener before and after each change. A second requestSent before an end
 * replaces the pending record, so the request count can exceed the sum of the outcome counts.
 */
#include "traffic/traffic_log.h"

namespace qlx8::traffic {

void TrafficLog::requestSent(const modbus::Outgoing& outgoing, const modbus::Frame& frame,
                             modbus::Mode mode) {
    TrafficRecord record;
    record.sentAt = std::chrono::system_clock::now();
    record.mode = mode;
    record.step = outgoing.step;
    record.write = outgoing.write;
    record.job = outgoing.job;
    record.request = outgoing.request;
    record.requestFrame = frame;
    pending_ = std::move(record);
    // The round trip is measured on the steady clock, so changes to the wall clock do not distort
    // it; sentAt keeps wall time for display.
    pendingSince_ = std::chrono::steady_clock::now();
    ++counters_.requests;
}

void TrafficLog::transactionEnded(const modbus::TransactionEnd& end) {
    // An end with no pending request, such as one after a clear, is ignored and not counted.
    if (!pending_)
        return;
    TrafficRecord record = std::move(*pending_);
    pending_.reset();
    record.roundTrip = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - pendingSince_);
    record.outcome = end.outcome;
    record.fault = end.fault;
    record.received = end.received;
    record.message.assign(end.message.begin(), end.message.end());
    record.echoRemoved = end.echoRemoved;
    // The line knowledge is replaced only when the end carries some, so the last known state stays
    // otherwise.
    if (end.line != nullptr)
        counters_.line = *end.line;
    add(std::move(record));
}

void TrafficLog::strayFrame(const modbus::Frame&, modbus::Mode) {
    ++counters_.strays;
}

void TrafficLog::add(TrafficRecord record) {
    record.number = nextNumber_++;
    switch (record.outcome) {
    case modbus::TransactionOutcome::Answer:
        ++counters_.answers;
        break;
    case modbus::TransactionOutcome::Exception:
        ++counters_.exceptions;
        break;
    case modbus::TransactionOutcome::TimedOut:
        ++counters_.timeouts;
        break;
    case modbus::TransactionOutcome::BadFrame:
        ++counters_.badFrames;
        break;
    }
    // The listener hears of the drop first, then of the append. The ring is no longer full, so
    // push will not drop a second record.
    if (ring_.full()) {
        if (listener_ != nullptr)
            listener_->beforeDropOldest(ring_.oldest());
        ring_.dropOldest();
        if (listener_ != nullptr)
            listener_->afterDropOldest();
    }
    if (listener_ != nullptr)
        listener_->beforeAppend(record);
    ring_.push(std::move(record));
    if (listener_ != nullptr)
        listener_->afterAppend();
}

void TrafficLog::clear() {
    ring_.clear();
    // nextNumber_ is kept, so numbers keep rising after a clear and an old row number can never
    // match a new record.
    counters_ = {};
    pending_.reset();
}

} // namespace qlx8::traffic
