/*
 * Keeps decaying foreground and background time totals and decides whether a background job may go
 * out.
 */
#include "modbus/background_share.h"

#include <algorithm>

namespace qlx8::modbus {

namespace {

constexpr double kMinShare = 0.05;
constexpr double kMaxShare = 0.9;
// Once the time told exceeds this, both sums are halved.
constexpr double kMemoryUs = 20e6;

} // namespace

void BackgroundShare::setShare(double share) {
    share_ = std::clamp(share, kMinShare, kMaxShare);
}

bool BackgroundShare::allows() const {
    // This is background / total < share without a division. With share 0.2, 800 foreground and
    // 200 background, 160 < 160 fails. With both totals zero, nothing background is allowed.
    return backgroundUs_ * (1 - share_) < foregroundUs_ * share_;
}

void BackgroundShare::count(bool background, std::chrono::microseconds span) {
    (background ? backgroundUs_ : foregroundUs_) += static_cast<double>(span.count());
    if (foregroundUs_ + backgroundUs_ > kMemoryUs) {
        foregroundUs_ /= 2;
        backgroundUs_ /= 2;
    }
}

} // namespace qlx8::modbus
