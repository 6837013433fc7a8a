#pragma once
// Which desktop notifications the user wants, and when a battery counts as low.

#include <cstdint>

namespace joycon::webgui {

inline constexpr std::int32_t kDefaultBatteryLowPercent = 20;
inline constexpr std::int32_t kMinBatteryLowPercent = 5;
inline constexpr std::int32_t kMaxBatteryLowPercent = 50;

struct NotificationsConfig {
    bool profile = true;     // the active profile switched
    bool connection = true;  // a controller connected, disconnected or lost its link
    bool battery = true;     // a controller's battery went low
    bool pairing = true;     // a pairing finished or failed
    std::int32_t batteryLowPercent = kDefaultBatteryLowPercent;

    bool operator==(const NotificationsConfig&) const = default;
};

}  // namespace joycon::webgui
