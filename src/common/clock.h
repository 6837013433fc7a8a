#pragma once
// The process's monotonic clocks, for every stage that stamps or measures time.

#include <chrono>
#include <cstdint>

namespace joycon {

inline std::uint64_t MonotonicNanoseconds() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// Milliseconds on the same clock, for stamps.
inline std::uint64_t TickMs() { return MonotonicNanoseconds() / 1000000u; }

}  // namespace joycon
