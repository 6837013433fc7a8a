#pragma once
// Every pause, retry interval and timeout of the transport. Defaults are the product's values;
// tests hand in shorter durations or a recording sleep so that timing can be checked without
// waiting it out.

#include <chrono>
#include <functional>

namespace joycon::transport {

struct Timing {
    using Duration = std::chrono::milliseconds;

    Duration discoveryRetry{300};      // between failed GATT discovery attempts
    Duration afterCommand{50};         // after each post-connect command frame
    Duration afterSetupFrames{500};    // after the 0x0C frames
    Duration pairingStepTimeout{1500}; // per pairing step response

    // Blocking pause used by the transport's worker; replaceable so tests can record pauses.
    std::function<void(Duration)> sleep;

    void Sleep(Duration d) const;
};

}  // namespace joycon::transport
