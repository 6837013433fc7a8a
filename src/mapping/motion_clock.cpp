#include "mapping/motion_clock.h"

#include <algorithm>
#include <cmath>

namespace joycon::webgui {
namespace {

constexpr int kLearnSteps = 32;            // receive-time steps averaged per estimate of the tick length
constexpr double kMinTicksPerSecond = 50;  // slower than this the counter is not a clock

}  // namespace

double MotionClock::Step(std::uint16_t stamp, std::int64_t receiveNs) {
    if (!started_) {
        started_ = true;
        lastStamp_ = stamp;
        lastReceiveNs_ = receiveNs;
        return 0;
    }
    const double gap = std::max(static_cast<double>(receiveNs - lastReceiveNs_) / 1e9, 0.0);
    const double received = std::min(gap, kMaxStepSeconds);
    const auto ticks = static_cast<std::uint16_t>(stamp - lastStamp_);  // the counter wraps
    lastStamp_ = stamp;
    lastReceiveNs_ = receiveNs;

    // A forward step of less than half the counter's range; anything else is not a clock step.
    const bool forward = ticks > 0 && ticks < 0x8000;
    if (forward && gap > 0 && gap <= kMaxStepSeconds) {
        windowTicks_ += ticks;
        windowSeconds_ += received;
        if (++windowSteps_ >= kLearnSteps) {
            const double rate = windowTicks_ / windowSeconds_;
            ticksPerSecond_ = rate >= kMinTicksPerSecond ? rate : 0;
            windowTicks_ = windowSeconds_ = 0;
            windowSteps_ = 0;
        }
    }
    if (ticksPerSecond_ <= 0) return received;
    if (ticks == 0) return 0;  // the same sample again
    if (!forward) return received;
    return std::min(ticks / ticksPerSecond_, kMaxStepSeconds);
}

}  // namespace joycon::webgui
