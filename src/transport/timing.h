#pragma once
// The one source of every pause, retry interval and timeout, and of the clocks they are measured
// on. Defaults are the product's values; tests hand in shorter durations or a recording sleep
// so that timing can be checked without waiting it out.

#include <chrono>
#include <cstdint>
#include <functional>

namespace joycon::transport {

struct Timing {
    using Duration = std::chrono::milliseconds;

    // Transport.
    Duration discoveryRetry{300};      // between failed GATT discovery attempts
    Duration afterCommand{50};         // after each post-connect command frame
    Duration afterSetupFrames{500};    // after the 0x0C frames
    Duration pairingStepTimeout{1500}; // per pairing step response

    // Runtime.
    Duration pairWait{20000};          // how long a Pair request waits for its outcome
    Duration dispatchIdleWait{2000};   // longest sleep of the pointer dispatch thread between checks
    Duration keyRepeatDelayFallback{500};    // when the output backend has no keyboard delay setting
    Duration keyRepeatIntervalFallback{40};  // when it has no keyboard speed setting

    // Blocking pause used by the transport's worker; replaceable so tests can record pauses.
    std::function<void(Duration)> sleep;

    void Sleep(Duration d) const;

    // Monotonic clocks: nanoseconds for the runtime and sink, a millisecond tick for stamps.
    static std::uint64_t MonotonicNanoseconds();
    static std::uint64_t TickMs();
};

}  // namespace joycon::transport
