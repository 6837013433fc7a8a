/*
 * Turns battery voltages into a percentage and damps its rises.
 */
#include "mapping/battery_gauge.h"

namespace joycon::webgui {

int BatteryPercentApprox(std::uint16_t millivolts) {
    if (millivolts <= 3200) return 0;
    if (millivolts >= 3702) return 100;
    // Adding 251, half the divisor, to -320000 does the rounding: 3450 mV gives 25251 / 502 = 50.
    return (static_cast<int>(millivolts) * 100 - 319749) / 502;
}

std::optional<int> BatteryGauge::Update(std::uint16_t millivolts) {
    if (millivolts == 0) return level_;
    const int reading = BatteryPercentApprox(millivolts);
    if (!level_ || reading < *level_ || reading >= *level_ + kRiseToFollow) level_ = reading;
    return level_;
}

}  // namespace joycon::webgui
