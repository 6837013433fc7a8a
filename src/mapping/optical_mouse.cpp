/*
 * Turns the optical counter readings of one side into wheel notches or pending pointer motion.
 * Each report passes the gates for posture and distance, is compared with the side's previous
 * sample, and then either scrolls through the sink or is scaled by the gain curve. The previous
 * sample, the scroll remainder and the pending motion live in the side's context between reports,
 * so calls for a side must come in report order under the state lock.
 */
#include "mapping/optical_mouse.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace joycon::webgui {
namespace {

constexpr double kWheelUnitsPerNotch = 24;
constexpr std::int32_t kWheelNotch = 120;

// A step across the wrap stays small: from 32767 to -32768 gives 1, not -65535.
std::int16_t WrappedDelta(std::int16_t now, std::int16_t before) {
    // The counters roll over, so the difference is taken modulo 2^16.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint16_t>(now) -
                                                                static_cast<std::uint16_t>(before)));
}

}  // namespace

double OpticalGain(const MouseConfig& mouse, double r) {
    if (r <= 1.5) return mouse.baseSensitivity;
    // Only the part of r above 1.5 accelerates, and maxGain caps only this branch. With base 1,
    // acceleration 0.5 and exponent 1, r = 3.5 gives 1 + 0.5 * 2 = 2.
    return std::min(mouse.maxGain, mouse.baseSensitivity + mouse.acceleration * std::pow(r - 1.5, mouse.exponent));
}

bool UpdateOpticalMouse(SideContext& side, const MouseConfig& mouse, MouseCounters& counters, IOutputSink& sink,
                        std::int64_t nowNs) {
    const DecodedReport& report = side.report;
    const std::uint16_t distance = report.opticalDistance;
    // Distances are recorded before any gate, so the statistics cover rejected reports too.
    counters.lastDistance = distance;
    counters.minDistance = std::min(counters.minDistance, distance);
    counters.maxDistance = std::max(counters.maxDistance, distance);

    const auto gate = [&] {
        counters.gatedPackets += 1;
        side.ResetOptical();
        return false;
    };

    if (!mouse.enabled) return gate();

    const std::int32_t ax = report.accelX;
    const std::int32_t ay = report.accelY;
    const std::int32_t az = report.accelZ;
    // Lying flat puts the dominant acceleration on x, with opposite signs for the two sides.
    const bool sideSign = side.side == transport::JoyConSide::Left ? ax < 0 : ax > 0;
    const bool flat = sideSign && std::abs(ax) >= mouse.accelFlatMin && std::abs(ax) > std::abs(ay) &&
                      std::abs(ax) > std::abs(az);
    // Blocking is tested before scrolling, so it wins when both tilt settings are on.
    if (mouse.opticalTiltBlock && !flat) return gate();

    const bool scroll = mouse.opticalTiltScroll && !flat;
    // A reading of 0xFFFF never counts as near, even with a threshold that high. Tilt scrolling
    // skips the distance test.
    const bool near = distance != 0xFFFF && distance <= mouse.distanceThreshold;
    if (!scroll && !near) return gate();

    // Changing mode drops leftover motion and the old sample, so the report that changes it only
    // sets a new baseline below.
    if (scroll != side.scrollMode) {
        side.hasLastSample = false;
        side.pendingDx = 0;
        side.pendingDy = 0;
        side.scrollRemainder = 0;
        side.scrollMode = scroll;
    }

    if (!side.hasLastSample) {
        side.lastOpticalX = report.opticalX;
        side.lastOpticalY = report.opticalY;
        side.hasLastSample = true;
        return false;
    }

    const std::int16_t dx = WrappedDelta(report.opticalX, side.lastOpticalX);
    const std::int16_t dy = WrappedDelta(report.opticalY, side.lastOpticalY);
    side.lastOpticalX = report.opticalX;
    side.lastOpticalY = report.opticalY;
    if (dx == 0 && dy == 0) return false;

    counters.movedPackets += 1;

    if (scroll) {
        side.scrollRemainder += dy * mouse.tiltScrollSensitivity;
        // A setting that is not a number would leave the accumulator stuck; start again instead.
        if (!std::isfinite(side.scrollRemainder)) side.scrollRemainder = 0;
        // Whole notches go out and the rest is kept: dy 10 at sensitivity 5 adds 50, which sends
        // two notches and leaves 2.
        while (side.scrollRemainder >= kWheelUnitsPerNotch) {
            sink.Wheel(kWheelNotch);
            side.scrollRemainder -= kWheelUnitsPerNotch;
            counters.injectedMoves += 1;
        }
        while (side.scrollRemainder <= -kWheelUnitsPerNotch) {
            sink.Wheel(-kWheelNotch);
            side.scrollRemainder += kWheelUnitsPerNotch;
            counters.injectedMoves += 1;
        }
        return false;
    }

    // Squared as doubles, because two deltas of -32768 would sum to 2^31, one more than a 32-bit
    // int holds.
    const double r = std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
    const double gain = OpticalGain(mouse, r);
    const double addX = dx * gain;
    const double addY = dy * gain;
    // The gain settings are not range-checked; motion that is not a finite number is dropped
    // rather than poisoning the pending motion for good.
    if (!std::isfinite(addX) || !std::isfinite(addY)) return false;
    side.pendingDx += addX;
    side.pendingDy += addY;
    // The dispatch thread measures its latency from this time.
    side.lastMotionNs = nowNs;
    return true;
}

}  // namespace joycon::webgui
