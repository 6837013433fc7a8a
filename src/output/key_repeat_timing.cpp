/*
 * Turns keyboard repeat settings into milliseconds by plain arithmetic, without state.
 */
#include "output/key_repeat_timing.h"

#include <algorithm>
#include <cmath>

namespace joycon::webgui {

std::uint64_t KeyboardDelaySettingMs(int setting) {
    return static_cast<std::uint64_t>(std::clamp(setting, 0, 3)) * 250 + 250;
}

std::uint64_t KeyboardSpeedSettingIntervalMs(int setting) {
    // Setting 0 gives 2.5 repeats a second, so 400 ms; 31 gives 30, so 33 ms.
    const double rate = static_cast<double>(std::clamp(setting, 0, 31)) / 31.0 * 27.5 + 2.5;
    const auto interval = static_cast<std::uint64_t>(std::llround(1000.0 / rate));
    return std::max<std::uint64_t>(interval, 16);
}

}  // namespace joycon::webgui
