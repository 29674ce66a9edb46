#pragma once

#include <chrono>
#include <cstdint>

namespace qlx8::serial {

// The component counts time in ticks of 55 ms.
inline constexpr std::chrono::milliseconds kTickLength{55};

// Monotonic millisecond clock; injected so that timer behaviour is testable.
class TickClock {
public:
    virtual ~TickClock() = default;
    virtual std::chrono::milliseconds now() const = 0;
    std::uint64_t ticks() const { return static_cast<std::uint64_t>(now() / kTickLength); }
};

class SteadyTickClock final : public TickClock {
public:
    std::chrono::milliseconds now() const override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    }
};

} // namespace qlx8::serial
