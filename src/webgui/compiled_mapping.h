#pragma once
// The mapping as the report path uses it: every output source of a side (its buttons in table
// order, then the stick's four directions) with its action resolved once per configuration into
// a typed action, so that handling a report never looks at an action's text.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "transport/controller_events.h"
#include "webgui/app_config.h"

namespace joycon::webgui {

enum class ActionKind : std::uint8_t {
    None,         // "none": a change cancels the source's own repeat
    Unknown,      // an id that names nothing (or a key name that resolves to no key): does nothing
    Key,
    MouseButton,
    Wheel,        // one step on press, nothing on release
};

struct CompiledAction {
    ActionKind kind = ActionKind::None;
    std::uint16_t key = 0;   // Key: virtual key
    bool repeats = false;    // Key: held keys repeat, modifiers do not
    int button = 0;          // MouseButton: 0 left, 1 right, 2 middle
    int wheelDelta = 0;      // Wheel: +120 away from the user, -120 towards

    friend bool operator==(const CompiledAction&, const CompiledAction&) = default;
};

CompiledAction CompileAction(std::string_view action);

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
