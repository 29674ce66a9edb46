#pragma once

#include <cstdint>
#include <deque>
#include <optional>

namespace qlx8::modbus {

struct PendingWrite {
    std::uint16_t address = 0;
    std::uint16_t value = 0;
};

// Single-register writes waiting to be sent, oldest first. A new edit to a
// register that already waits replaces that value in place; the write on the
// wire is never changed, so its echo can still be matched.
class WriteQueue {
public:
    void add(PendingWrite write);
    bool empty() const { return writes_.empty(); }
    std::size_t size() const { return writes_.size(); }
    // Every write not yet confirmed, oldest first (the one on the wire, if any, at the front).
    const std::deque<PendingWrite>& waiting() const { return writes_; }
    // The write to send next.
    std::optional<PendingWrite> front() const;
    // Marks the front as sent; its echo is awaited.
    void markFrontSent() { frontSent_ = !writes_.empty(); }
    bool frontSent() const { return frontSent_; }
    // The front's echo arrived: it is done.
    void popFront();
    void clear();

private:
    std::deque<PendingWrite> writes_;
    bool frontSent_ = false;
};

} // namespace qlx8::modbus
