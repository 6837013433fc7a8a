#pragma once
// The mapping as the report path uses it: every output source of a side (its buttons in table
// order, then the stick's four directions) with its action resolved once per configuration into
// a typed action, so that handling a report never looks at an action's text.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/action_catalog.h"
#include "config/app_config.h"
#include "config/controller_sources.h"
#include "transport/controller_events.h"

namespace joycon::webgui {

// "L:" or "R:" followed by the source's name; static storage, empty for an unused index.
std::string_view SourceIdOf(transport::JoyConSide side, std::size_t index);

struct CompiledSide {
    std::array<CompiledAction, kSourcesPerSide> actions{};
};

// Buttons take their mapping entry ("none" without one); stick directions take the stick's
// actions, for the press and for the release alike.
CompiledSide CompileSide(const AppConfig& config, transport::JoyConSide side);

}  // namespace joycon::webgui
