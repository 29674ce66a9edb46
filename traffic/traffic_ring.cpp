/*
 * Keeps records in a fixed vector used as a circle. first_ is the slot of the oldest record and
 * size_ the count, so the record at index i lives in slot (first_ + i) modulo the capacity.
 * Because the log numbers records one after another, find works out the index from the oldest
 * record's number instead of searching.
 */
#include "traffic/traffic_ring.h"

#include <algorithm>
#include <stdexcept>

namespace qlx8::traffic {

// At least one slot, so the modulo never divides by zero.
TrafficRing::TrafficRing(std::size_t capacity) : slots_(std::max<std::size_t>(capacity, 1)) {}

const TrafficRecord& TrafficRing::at(std::size_t index) const {
    if (index >= size_)
        throw std::out_of_range("no such traffic record");
    return slots_[(first_ + index) % slots_.size()];
}

const TrafficRecord* TrafficRing::find(std::uint64_t number) const {
    if (empty() || number < oldest().number)
        return nullptr;
    // Example: with oldest #100, record #103 sits at index 3. The number stored there is checked,
    // so a gap in the numbering yields nullptr rather than the wrong record.
    const std::uint64_t index = number - oldest().number;
    if (index >= size_)
        return nullptr;
    const TrafficRecord& record = at(static_cast<std::size_t>(index));
    return record.number == number ? &record : nullptr;
}

void TrafficRing::dropOldest() {
    if (empty())
        return;
    // Resetting the slot frees the record's frames and message now rather than when the slot is
    // reused.
    slots_[first_] = TrafficRecord{};
    first_ = (first_ + 1) % slots_.size();
    --size_;
}

void TrafficRing::push(TrafficRecord record) {
    if (full())
        dropOldest();
    slots_[(first_ + size_) % slots_.size()] = std::move(record);
    ++size_;
}

void TrafficRing::clear() {
    while (!empty())
        dropOldest();
    first_ = 0;
}

} // namespace qlx8::traffic
