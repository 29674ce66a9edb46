#pragma once

#include "traffic/traffic_record.h"

#include <cstddef>
#include <vector>

namespace qlx8::traffic {

// The last `capacity` records, oldest first, in a fixed ring: adding to a full ring first drops
// the oldest, and nothing is moved.
class TrafficRing {
public:
    explicit TrafficRing(std::size_t capacity);

    std::size_t capacity() const { return slots_.size(); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    bool full() const { return size_ == slots_.size(); }
    // 0 is the oldest record.
    const TrafficRecord& at(std::size_t index) const;
    const TrafficRecord& oldest() const { return at(0); }
    // The record with this number, or nullptr when it was dropped or never came.
    const TrafficRecord* find(std::uint64_t number) const;

    void dropOldest();
    // Adds at the end, dropping the oldest when full.
    void push(TrafficRecord record);
    void clear();

private:
    std::vector<TrafficRecord> slots_;
    std::size_t first_ = 0;
    std::size_t size_ = 0;
};

} // namespace qlx8::traffic
