#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qlx8::fuzz {

// Takes a fuzzer's input apart front to back: small choices first, then byte strings.
class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool empty() const { return used_ >= size_; }

    // One byte, 0 once the input is used up.
    std::uint8_t byte() { return empty() ? 0 : data_[used_++]; }

    // Up to `count` bytes (fewer at the end of the input).
    std::string_view bytes(std::size_t count) {
        const std::size_t take = count < size_ - used_ ? count : size_ - used_;
        const std::string_view part(reinterpret_cast<const char*>(data_ + used_), take);
        used_ += take;
        return part;
    }

    std::string_view rest() { return bytes(size_ - used_); }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t used_ = 0;
};

} // namespace qlx8::fuzz
