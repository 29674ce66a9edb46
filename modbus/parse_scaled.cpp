#include "modbus/parse_scaled.h"

#include <cstdint>
#include <limits>
#include <optional>

namespace qlx8::modbus {

namespace {

constexpr std::int64_t kWordMagnitudeLimit = 32768; // -32768 is the lowest signed word
constexpr std::int64_t kRawLimit = std::numeric_limits<int>::max();
// More decimals than this cannot scale any non-zero value within either limit.
constexpr int kMaxDecimals = 9;

// Appends one decimal digit, refusing values above `limit` so the sum can never overflow.
std::optional<std::int64_t> appendDigit(std::int64_t value, int digit, std::int64_t limit) {
    const std::int64_t next = value * 10 + digit;
    return next <= limit ? std::optional(next) : std::nullopt;
}

// The unsigned magnitude of digits-and-points text scaled by 10^decimals, if it stays within limit.
std::optional<std::int64_t> scaledMagnitude(std::string_view digits, int decimals, std::int64_t limit) {
    std::int64_t value = 0;
    bool anyDigit = false;
    std::optional<int> decimalsSeen;
    for (const char c : digits) {
        if (c == '.') {
            decimalsSeen = decimalsSeen.value_or(0);
            continue;
        }
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        anyDigit = true;
        if (decimalsSeen && *decimalsSeen >= decimals) {
            continue;
        }
        const auto next = appendDigit(value, c - '0', limit);
        if (!next) {
            return std::nullopt;
        }
        value = *next;
        if (decimalsSeen) {
            ++*decimalsSeen;
        }
    }
    if (!anyDigit) {
        return std::nullopt;
    }
    for (int missing = decimalsSeen.value_or(0); missing < decimals; ++missing) {
        const auto next = appendDigit(value, 0, limit);
        if (!next) {
            return std::nullopt;
        }
        value = *next;
    }
    return value;
}

} // namespace

int parseScaled(std::string_view text, int decimals, ParseMode mode) {
    if (decimals < 0 || decimals > kMaxDecimals) {
        return kParseInvalid;
    }
    const std::size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        return kParseInvalid;
    }
    text.remove_prefix(start);
    const bool negative = text.front() == '-';
    if (negative) {
        text.remove_prefix(1);
    }
    if (mode == ParseMode::Raw) {
        const auto value = scaledMagnitude(text, decimals, kRawLimit);
        return value ? static_cast<int>(*value) : kParseInvalid;
    }
    const auto magnitude = scaledMagnitude(text, decimals, kWordMagnitudeLimit);
    if (!magnitude || (!negative && *magnitude == kWordMagnitudeLimit)) {
        return kParseInvalid;
    }
    // A negative word goes to the controller as its 16-bit two's complement; -0 is 0.
    return static_cast<int>(negative && *magnitude != 0 ? 65536 - *magnitude : *magnitude);
}

} // namespace qlx8::modbus
