#pragma once

#include <chrono>

namespace qlx8::modbus {

// How much of the line's time jobs that poll other controllers in the background (an overview of
// the line) may take from the scan. Each transaction holds the line from its request until the
// next request goes out (its answer, a time-out, a hold after it); the engine tells each such
// span here, and a background job goes out only while the background's time stays within the share
// of the whole. Older time weighs less, so the share follows what the line does now.
class BackgroundShare {
public:
    // The share as a fraction, kept within 0.05..0.9.
    void setShare(double share);
    double share() const { return share_; }
    bool allows() const;
    void count(bool background, std::chrono::microseconds span);

private:
    double share_ = 0.2;
    double foregroundUs_ = 0;
    double backgroundUs_ = 0;
};

} // namespace qlx8::modbus
