#pragma once
// The mapping as the report path uses it: every output source of a side (its buttons in table
// order, then the stick's four directions) with its action resolved once per configuration into
// a typed action, so that handling a report never looks at an action's text.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "config/action_catalog.h"
#include "config/app_config.h"
#include "transport/controller_events.h"

namespace joycon::webgui {

// Sources per side: the larger button table (12) and the four stick directions.
inline constexpr std::size_t kMaxButtonSources = 12;
inline constexpr std::size_t kSourcesPerSide = kMaxButtonSources + 4;

enum class StickDirection : std::uint8_t { Up, Down, Left, Right };

// Index of a button of the side's table, of a stick direction, or of a source name.
std::size_t StickSourceIndex(StickDirection direction);
std::optional<std::size_t> SourceIndexOf(transport::JoyConSide side, std::string_view name);
// "L:" or "R:" followed by the source's name; static storage, empty for an unused index.
std::string_view SourceIdOf(transport::JoyConSide side, std::size_t index);

struct CompiledSide {
    std::array<CompiledAction, kSourcesPerSide> actions{};
};

// Buttons take their mapping entry ("none" without one); stick directions take the stick's
// actions, for the press and for the release alike.
CompiledSide CompileSide(const AppConfig& config, transport::JoyConSide side);

}  // namespace joycon::webgui
