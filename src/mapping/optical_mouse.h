#pragma once
// The optical sensor of one side as a mouse: gating by posture and distance, the gain curve, tilt
// scrolling, and the pointer motion left pending for the dispatch thread.

#include <cstdint>

#include "config/app_config.h"
#include "mapping/side_context.h"
#include "output/output_sink.h"

namespace joycon::webgui {

// Runtime-wide optical statistics; guarded by the runtime's state lock.
struct MouseCounters {
    std::uint64_t movedPackets = 0;
    std::uint64_t injectedMoves = 0;
    std::uint64_t gatedPackets = 0;
    std::uint64_t dispatchCount = 0;
    double dispatchTotalUs = 0;
    double maxDispatchUs = 0;
    std::uint16_t lastDistance = 0xFFFF;
    std::uint16_t minDistance = 0xFFFF;
    std::uint16_t maxDistance = 0;
};

// Gain for a sample that moved r counts: flat for small motions, accelerated and capped above.
double OpticalGain(const MouseConfig& mouse, double r);

// Runs once per accepted report of the side, with the state lock held. Wheel steps go to the sink
// at once; pointer motion is added to the side's pending motion. Returns true when pointer motion
// was added, so that the caller wakes the dispatch thread.
bool UpdateOpticalMouse(SideContext& side, const MouseConfig& mouse, MouseCounters& counters, IOutputSink& sink,
                        std::int64_t nowNs);

}  // namespace joycon::webgui
