/*
 * Keeps single-register writes in a deque, oldest first, and folds a new value into a waiting
 * write of the same register. The sent mark on the front lasts until popFront or clear.
 */
#include "modbus/write_queue.h"

#include <algorithm>

namespace qlx8::modbus {

void WriteQueue::add(PendingWrite write) {
    // A sent front is skipped, so an edit to its register queues a second write behind it.
    auto waiting = writes_.begin() + (frontSent_ ? 1 : 0);
    auto same = std::find_if(waiting, writes_.end(),
                             [&](const PendingWrite& queued) { return queued.address == write.address; });
    if (same != writes_.end())
        same->value = write.value;
    else
        writes_.push_back(write);
}

std::optional<PendingWrite> WriteQueue::front() const {
    if (writes_.empty())
        return std::nullopt;
    return writes_.front();
}

void WriteQueue::popFront() {
    if (!writes_.empty())
        writes_.pop_front();
    frontSent_ = false;
}

void WriteQueue::clear() {
    writes_.clear();
    frontSent_ = false;
}

} // namespace qlx8::modbus
