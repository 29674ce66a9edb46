#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace qlx8::serial {

// A fixed-size ring of bytes: the port's receive ring (8192 bytes) and its
// transmit ring (TxQueueSize bytes). Positions wrap to 0 at the end; the full
// flag tells a full ring from an empty one when head equals tail.
// Not synchronised: the owner guards each ring with its own lock.
class ByteRing {
public:
    explicit ByteRing(std::size_t capacity);

    std::size_t capacity() const { return storage_.size(); }
    std::size_t size() const;
    std::size_t freeSpace() const { return capacity() - size(); }
    bool empty() const { return !full_ && head_ == tail_; }
    bool full() const { return full_; }

    // Appends as many bytes as fit and returns how many that was.
    std::size_t push(std::span<const std::uint8_t> bytes);
    // The byte `offset` places after the oldest one, if there is one.
    std::optional<std::uint8_t> peek(std::size_t offset) const;
    // Drops the oldest `count` bytes (all of them when fewer are held).
    void consume(std::size_t count);
    void clear();

    // The free bytes after the newest one up to the wrap point, for reading
    // from a device straight into the ring; commit() then adds what was filled.
    std::span<std::uint8_t> writableSpan();
    void commit(std::size_t count);
    // The held bytes from the oldest one up to the wrap point, for writing to a
    // device straight from the ring; consume() then drops what was written.
    std::span<const std::uint8_t> readableSpan() const;

private:
    std::vector<std::uint8_t> storage_;
    std::size_t head_ = 0; // oldest byte
    std::size_t tail_ = 0; // next free place
    bool full_ = false;
};

} // namespace qlx8::serial
