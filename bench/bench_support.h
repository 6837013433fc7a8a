#pragma once
// What the latency benchmarks share: fast connection set-up, waiting for a condition, and the
// percentile line they print.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include "transport/timing.h"

namespace joycon::bench {

// The post-connect pauses shortened: connecting is not what is measured.
inline transport::Timing FastSetup() {
    transport::Timing timing;
    timing.afterCommand = std::chrono::milliseconds(1);
    timing.afterSetupFrames = std::chrono::milliseconds(1);
    return timing;
}

inline bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// One line: the path, the sample count, median, p95, p99 and max in microseconds.
inline void PrintLatencies(const char* path, std::vector<double> us) {
    if (us.empty()) {
        std::printf("%-52s no samples\n", path);
        return;
    }
    std::sort(us.begin(), us.end());
    const auto at = [&](double q) {
        return us[std::min(us.size() - 1, static_cast<std::size_t>(q * static_cast<double>(us.size() - 1) + 0.5))];
    };
    std::printf("%-52s n=%zu  median %7.1f us  p95 %7.1f us  p99 %7.1f us  max %8.1f us\n", path, us.size(), at(0.5),
                at(0.95), at(0.99), us.back());
    std::fflush(stdout);
}

}  // namespace joycon::bench
