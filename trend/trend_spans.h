#pragma once

#include <chrono>
#include <cstddef>
#include <iterator>
#include <optional>

namespace qlx8::trend {

// A time span the trend window offers, with the text its span box shows.
struct TrendSpan {
    const char* text;
    std::chrono::seconds span;
};

inline constexpr TrendSpan kTrendSpans[] = {
    {"1 min", std::chrono::minutes(1)},   {"5 min", std::chrono::minutes(5)},
    {"15 min", std::chrono::minutes(15)}, {"1 h", std::chrono::hours(1)},
    {"6 h", std::chrono::hours(6)},       {"24 h", std::chrono::hours(24)},
};

// Where `span` is among the spans offered; none when it is not one of them.
inline std::optional<std::size_t> trendSpanIndex(std::chrono::seconds span) {
    for (std::size_t i = 0; i < std::size(kTrendSpans); ++i) {
        if (kTrendSpans[i].span == span)
            return i;
    }
    return std::nullopt;
}

} // namespace qlx8::trend
