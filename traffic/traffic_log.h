#pragma once

#include "modbus/transaction_observer.h"
#include "traffic/traffic_ring.h"

#include <chrono>
#include <cstddef>
#include <optional>

namespace qlx8::traffic {

inline constexpr std::size_t kTrafficCapacity = 5000;

// Told around each change of the log, so a view can keep its rows in step.
class TrafficListener {
public:
    virtual ~TrafficListener() = default;
    virtual void beforeDropOldest(const TrafficRecord& oldest) = 0;
    virtual void afterDropOldest() = 0;
    virtual void beforeAppend(const TrafficRecord& record) = 0;
    virtual void afterAppend() = 0;
};

// Watches the transaction engine and keeps the last transactions and the counters. A request
// whose end never came (the link closed) is replaced by the next one.
class TrafficLog : public modbus::TransactionObserver {
public:
    explicit TrafficLog(std::size_t capacity = kTrafficCapacity) : ring_(capacity) {}

    void requestSent(const modbus::Outgoing& outgoing, const modbus::Frame& frame,
                     modbus::Mode mode) override;
    void transactionEnded(const modbus::TransactionEnd& end) override;
    void strayFrame(const modbus::Frame& frame, modbus::Mode mode) override;

    // Adds a finished record (numbered here) and counts it.
    void add(TrafficRecord record);

    const TrafficRing& ring() const { return ring_; }
    const TrafficCounters& counters() const { return counters_; }
    void clear();
    void setListener(TrafficListener* listener) { listener_ = listener; }

private:
    TrafficRing ring_;
    TrafficCounters counters_;
    std::optional<TrafficRecord> pending_;
    std::chrono::steady_clock::time_point pendingSince_{};
    std::uint64_t nextNumber_ = 1;
    TrafficListener* listener_ = nullptr;
};

} // namespace qlx8::traffic
