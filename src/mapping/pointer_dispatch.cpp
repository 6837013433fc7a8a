#include "mapping/pointer_dispatch.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/clock.h"

namespace joycon::webgui {
namespace {

constexpr double kSendThreshold = 0.5;
constexpr double kShareEpsilon = 1e-9;

std::int32_t TruncateSaturating(double value) {
    constexpr double kMax = std::numeric_limits<std::int32_t>::max();
    constexpr double kMin = std::numeric_limits<std::int32_t>::min();
    if (std::isnan(value)) return 0;
    return static_cast<std::int32_t>(std::clamp(value, kMin, kMax));
}

void GiveUpShare(double& pending, double total, std::int32_t sent) {
    if (std::abs(pending) >= kShareEpsilon) pending -= pending / total * sent;
}

// The optical sensor's and the gyroscope's motion are kept apart because the optical gate
// discards its own pending motion and must not take the gyro's with it.
double PendingX(const SideContext& left, const SideContext& right) {
    return left.pendingDx + right.pendingDx + left.gyroDx + right.gyroDx;
}

double PendingY(const SideContext& left, const SideContext& right) {
    return left.pendingDy + right.pendingDy + left.gyroDy + right.gyroDy;
}

}  // namespace

DispatchMove TakeDispatchStep(DispatchAccumulator& acc, SideContext& left, SideContext& right) {
    const double a = PendingX(left, right);
    const double b = PendingY(left, right);
    if (!std::isfinite(a) || !std::isfinite(b)) {
        // Overflowed sums cannot be shared out; drop them instead of sending garbage forever.
        for (SideContext* side : {&left, &right}) side->pendingDx = side->pendingDy = side->gyroDx = side->gyroDy = 0;
        acc = {};
        return {};
    }
    acc.accX += a / 3;
    acc.accY += b / 3;
    const DispatchMove move{TruncateSaturating(acc.accX), TruncateSaturating(acc.accY)};
    if (move.dx != 0 && std::abs(a) >= kShareEpsilon) {
        for (double* pending : {&left.pendingDx, &right.pendingDx, &left.gyroDx, &right.gyroDx}) GiveUpShare(*pending, a, move.dx);
    }
    if (move.dy != 0 && std::abs(b) >= kShareEpsilon) {
        for (double* pending : {&left.pendingDy, &right.pendingDy, &left.gyroDy, &right.gyroDy}) GiveUpShare(*pending, b, move.dy);
    }
    acc.accX -= move.dx;
    acc.accY -= move.dy;
    return move;
}

// More than half a unit: a step sends at most one unit more than is pending, so what it leaves is
// below half a unit and waits. At exactly half, each step would leave the opposite half, and the
// pointer would twitch back and forth for ever. Motion that is not a finite number counts too: the
// step drops it.
bool PointerMotionWorthSending(const SideContext& left, const SideContext& right) {
    return !(std::abs(PendingX(left, right)) <= kSendThreshold) || !(std::abs(PendingY(left, right)) <= kSendThreshold);
}

void DispatchLoop(const PointerDispatchShared& shared) {
    DispatchAccumulator acc;
    std::unique_lock lock(shared.lock);
    const auto worthSending = [&] { return PointerMotionWorthSending(shared.left, shared.right); };
    const auto holdsMotion = [&] {
        return PendingX(shared.left, shared.right) != 0 || PendingY(shared.left, shared.right) != 0;
    };
    for (;;) {
        if (!holdsMotion()) {
            shared.signal.wait(lock, [&] { return !shared.running || holdsMotion(); });
        } else if (!worthSending()) {
            // Less than half a unit waits for more motion to join it. Left alone for the idle wait,
            // it is dropped: steps on it alone would move the pointer one unit back and forth for
            // ever, and wake this thread all the while.
            const double x = PendingX(shared.left, shared.right);
            const double y = PendingY(shared.left, shared.right);
            const bool changed = shared.signal.wait_for(lock, shared.idleWait, [&] {
                return !shared.running || PendingX(shared.left, shared.right) != x ||
                       PendingY(shared.left, shared.right) != y;
            });
            if (!changed) {
                for (SideContext* side : {&shared.left, &shared.right}) {
                    side->pendingDx = side->pendingDy = side->gyroDx = side->gyroDy = 0;
                }
                acc = {};
            }
        }
        if (!shared.running && !worthSending()) return;
        if (!worthSending()) continue;

        const DispatchMove move = TakeDispatchStep(acc, shared.left, shared.right);
        if (move.dx == 0 && move.dy == 0) {
            shared.sent.notify_all();  // the step may have dropped what was pending
            continue;
        }

        const std::int64_t motionNs = std::max(shared.left.lastMotionNs, shared.right.lastMotionNs);
        shared.sending = true;
        lock.unlock();
        shared.sink.MoveRelative(move.dx, move.dy);
        const auto sentNs = static_cast<std::int64_t>(joycon::MonotonicNanoseconds());
        lock.lock();
        shared.sending = false;
        shared.sent.notify_all();

        MouseCounters& counters = shared.counters;
        counters.injectedMoves += 1;
        if (motionNs != 0) {
            const double latencyUs = static_cast<double>(sentNs - motionNs) / 1000.0;
            counters.dispatchTotalUs += latencyUs;
            counters.maxDispatchUs = std::max(counters.maxDispatchUs, latencyUs);
            counters.dispatchCount += 1;
        }
        shared.stateVersion.fetch_add(1);
    }
}

}  // namespace joycon::webgui
