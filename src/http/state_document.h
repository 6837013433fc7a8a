#pragma once
// The live state document of GET /api/state, built from a runtime snapshot.

#include <cstdint>

#include <nlohmann/json.hpp>

#include "mapping/runtime_snapshot.h"

namespace joycon::webgui {

// Rough charge from the battery voltage: 0 at 3200 mV and below, 100 from 3702 mV, linear and
// rounded to nearest (halves up) between.
int BatteryPercentApprox(std::uint16_t millivolts);

// The 36 members shown for one side.
nlohmann::json SideStateJson(const SideState& side);

// {"left","mouseStats","notice","ok","pairing","right"}; the route adds "platform".
nlohmann::json StateDocumentJson(const RuntimeSnapshot& snapshot);

}  // namespace joycon::webgui
