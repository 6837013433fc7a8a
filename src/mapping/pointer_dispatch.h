#pragma once
// The pointer-dispatch thread: drains the pending motion of both sides in smoothed steps, about a
// third of what is pending per step, and sends it without holding the state lock.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "mapping/optical_mouse.h"
#include "mapping/side_context.h"
#include "output/output_sink.h"

namespace joycon::webgui {

// Fractional motion carried between steps.
struct DispatchAccumulator {
    double accX = 0;
    double accY = 0;
};

struct DispatchMove {
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    bool operator==(const DispatchMove&) const = default;
};

// One step, with the state lock held: adds a third of the pending motion of both sides to the
// accumulator, takes the whole units out of it and out of each side's pending motion in proportion
// to that side's share. Returns the move to send ({0, 0}: nothing).
DispatchMove TakeDispatchStep(DispatchAccumulator& acc, SideContext& left, SideContext& right);

// What the dispatch thread shares with the runtime; everything but the sink is guarded by lock.
struct PointerDispatchShared {
    std::mutex& lock;
    std::condition_variable& signal;  // woken when motion is added and when running goes false
    const bool& running;
    SideContext& left;
    SideContext& right;
    MouseCounters& counters;
    std::atomic<std::uint64_t>& stateVersion;  // moved on when the counters change
    IOutputSink& sink;
    std::chrono::milliseconds idleWait;  // how long motion below half a unit waits for more before it is dropped
    bool& sending;                       // a move is on its way to the sink, outside the lock
    std::condition_variable& sent;       // woken after each move has reached the sink
};

// Whether the motion pending on both sides makes at least half a unit to send.
bool PointerMotionWorthSending(const SideContext& left, const SideContext& right);

// Body of the dispatch thread; it sleeps while no motion is pending. Returns once running is false
// and less than half a unit is pending.
void DispatchLoop(const PointerDispatchShared& shared);

}  // namespace joycon::webgui
