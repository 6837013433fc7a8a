#pragma once
// The sources of a controller that a configuration can name: its buttons, with the bit of the
// report's button word each is read from, and the four directions of its stick. One table serves
// the configuration's checks and the report path, so the two cannot disagree on a name.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "transport/controller_events.h"

namespace joycon::webgui {

struct ButtonDescriptor {
    std::string_view name;
    std::uint32_t mask;
};

// Fixed order: the order in which one report's buttons are evaluated.
std::span<const ButtonDescriptor> LeftButtonTable();
std::span<const ButtonDescriptor> RightButtonTable();
std::span<const ButtonDescriptor> ButtonsOf(transport::JoyConSide side);

inline constexpr std::string_view kStickUp = "StickUp";
inline constexpr std::string_view kStickDown = "StickDown";
inline constexpr std::string_view kStickLeft = "StickLeft";
inline constexpr std::string_view kStickRight = "StickRight";

// Sources per side: the larger button table (12) and the four stick directions.
inline constexpr std::size_t kMaxButtonSources = 12;
inline constexpr std::size_t kSourcesPerSide = kMaxButtonSources + 4;

enum class StickDirection : std::uint8_t { Up, Down, Left, Right };
// Indexed by StickDirection.
inline constexpr std::array<std::string_view, 4> kStickNames = {kStickUp, kStickDown, kStickLeft, kStickRight};

// Index of a button of the side's table, of a stick direction, or of a source name.
std::size_t StickSourceIndex(StickDirection direction);
std::optional<std::size_t> SourceIndexOf(transport::JoyConSide side, std::string_view name);

}  // namespace joycon::webgui
