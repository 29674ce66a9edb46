/*
 * Implements the byte ring: the held bytes run from head_ to tail_, wrapping at the end of
 * storage_, and full_ settles the case where the two are equal. Every index is taken modulo the
 * capacity, which is why zero is refused.
 */
#include "serial/byte_ring.h"

#include <algorithm>
#include <stdexcept>

namespace qlx8::serial {

ByteRing::ByteRing(std::size_t capacity) : storage_(capacity) {
    if (capacity == 0)
        throw std::invalid_argument("a byte ring needs room for at least one byte");
}

std::size_t ByteRing::size() const {
    if (full_)
        return capacity();
    // With capacity 8, head 6 and tail 2, the held bytes wrap: 8 - 6 + 2 = 4.
    return tail_ >= head_ ? tail_ - head_ : capacity() - head_ + tail_;
}

std::size_t ByteRing::push(std::span<const std::uint8_t> bytes) {
    std::size_t pushed = 0;
    // At most two rounds: one up to the end of storage, then one from 0 up to head_.
    while (pushed < bytes.size() && !full_) {
        std::span<std::uint8_t> room = writableSpan();
        const std::size_t count = std::min(room.size(), bytes.size() - pushed);
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(pushed), count, room.begin());
        commit(count);
        pushed += count;
    }
    return pushed;
}

std::optional<std::uint8_t> ByteRing::peek(std::size_t offset) const {
    if (offset >= size())
        return std::nullopt;
    return storage_[(head_ + offset) % capacity()];
}

void ByteRing::consume(std::size_t count) {
    count = std::min(count, size());
    if (count == 0)
        return;
    head_ = (head_ + count) % capacity();
    // Dropping any byte leaves room, so the ring is no longer full, and head_ reaching tail_ now
    // means empty.
    full_ = false;
}

void ByteRing::clear() {
    head_ = tail_ = 0;
    full_ = false;
}

std::span<std::uint8_t> ByteRing::writableSpan() {
    if (full_)
        return {};
    const std::size_t end = tail_ >= head_ ? capacity() : head_;
    return std::span(storage_).subspan(tail_, end - tail_);
}

void ByteRing::commit(std::size_t count) {
    count = std::min(count, writableSpan().size());
    if (count == 0)
        return;
    tail_ = (tail_ + count) % capacity();
    full_ = tail_ == head_;
}

std::span<const std::uint8_t> ByteRing::readableSpan() const {
    if (empty())
        return {};
    const std::size_t end = tail_ > head_ ? tail_ : capacity();
    return std::span(storage_).subspan(head_, end - head_);
}

} // namespace qlx8::serial
