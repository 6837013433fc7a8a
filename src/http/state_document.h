#pragma once
// The live state document of GET /api/state, built from a runtime snapshot.

#include <cstdint>

#include <nlohmann/json.hpp>

#include "mapping/battery_gauge.h"
#include "mapping/runtime_snapshot.h"

namespace joycon::webgui {

// The 37 members shown for one side.
nlohmann::json SideStateJson(const SideState& side);

// {"left","mouseStats","notice","ok","pairing","right"}; the route adds "platform".
nlohmann::json StateDocumentJson(const RuntimeSnapshot& snapshot);

}  // namespace joycon::webgui
