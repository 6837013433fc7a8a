// The level shown for a controller's battery: it follows the voltage down, ignores the voltage's
// recovery at rest, and follows a clear rise (a charger).

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include "mapping/battery_gauge.h"

namespace joycon::webgui {
namespace {

TEST(BatteryGauge, DrainsMonotonicallyAndFollowsACharger) {
    BatteryGauge gauge;
    EXPECT_EQ(gauge.Update(0), std::nullopt);  // no voltage in the report
    // millivolts -> level shown (BatteryPercentApprox: 3500 -> 60, 3480 -> 56, 3490 -> 58, 3520 -> 64)
    const std::vector<std::pair<std::uint16_t, int>> readings{
        {3500, 60}, {3480, 56}, {3490, 56}, {0, 56}, {3500, 56},  // a recovery at rest stays hidden
        {3520, 64},                                                // five points up: charging
        {3800, 100}, {3480, 56},
    };
    for (const auto& [millivolts, level] : readings) EXPECT_EQ(gauge.Update(millivolts), level) << millivolts;
    gauge.Reset();
    EXPECT_EQ(gauge.Level(), std::nullopt);
    EXPECT_EQ(gauge.Update(3500), 60);
}

}  // namespace
}  // namespace joycon::webgui
