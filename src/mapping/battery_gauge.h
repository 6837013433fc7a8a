#pragma once
// A controller's charge as a level that does not jump about: the reports carry the battery's
// voltage, which sags under load and recovers at rest, so a level read straight from it goes up and
// down while the battery only drains.

#include <cstdint>
#include <optional>

namespace joycon::webgui {

// Rough charge from the battery voltage: 0 at 3200 mV and below, 100 from 3702 mV, linear and
// rounded to nearest (halves up) between.
int BatteryPercentApprox(std::uint16_t millivolts);

class BatteryGauge {
public:
    // How far the voltage's level must rise above the level shown to count as charging rather than
    // a recovery at rest.
    static constexpr int kRiseToFollow = 5;

    // One report's voltage (0: none in this report). The level shown: the first reading, then only
    // lower readings, unless a reading is kRiseToFollow points above it (a charger, a fresh battery).
    std::optional<int> Update(std::uint16_t millivolts);
    std::optional<int> Level() const { return level_; }
    void Reset() { level_.reset(); }

private:
    std::optional<int> level_;
};

}  // namespace joycon::webgui
