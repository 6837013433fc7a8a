#pragma once
// Keyboard repeat settings kept as small indices (the Windows form) turned into durations.

#include <chrono>
#include <cstdint>

namespace joycon::webgui {

// What a held key does when the output backend has no keyboard setting of its own.
struct KeyRepeatFallbacks {
    std::chrono::milliseconds delay{500};
    std::chrono::milliseconds interval{40};
};

// Delay setting 0..3 (clamped) gives 250, 500, 750 or 1000 ms.
std::uint64_t KeyboardDelaySettingMs(int setting);

// Speed setting 0..31 (clamped) maps linearly onto 2.5..30 repeats per second; the interval is
// rounded to whole milliseconds and never below 16.
std::uint64_t KeyboardSpeedSettingIntervalMs(int setting);

}  // namespace joycon::webgui
