/*
 * Holds the fixed button tables of both sides and turns a source name into an index within its
 * side. Buttons take their place in the table and the stick directions follow from
 * kMaxButtonSources on, so a button's index has meaning only together with its side.
 */
#include "config/controller_sources.h"

#include <array>

namespace joycon::webgui {
namespace {

constexpr std::array<ButtonDescriptor, 11> kLeftButtons{{
    {"ZL", 0x0080},
    {"L", 0x0040},
    {"Minus", 0x0100},
    {"L3", 0x0800},
    {"Up", 0x0002},
    {"Down", 0x0001},
    {"Left", 0x0008},
    {"Right", 0x0004},
    {"SL", 0x0020},
    {"SR", 0x0010},
    {"Capture", 0x2000},
}};

constexpr std::array<ButtonDescriptor, 12> kRightButtons{{
    {"ZR", 0x8000},
    {"R", 0x4000},
    {"Plus", 0x0002},
    {"R3", 0x0004},
    {"A", 0x0800},
    {"B", 0x0400},
    {"X", 0x0200},
    {"Y", 0x0100},
    {"SL", 0x2000},
    {"SR", 0x1000},
    {"Home", 0x0010},
    {"C", 0x0040},
}};

}  // namespace

std::span<const ButtonDescriptor> LeftButtonTable() { return kLeftButtons; }
std::span<const ButtonDescriptor> RightButtonTable() { return kRightButtons; }

std::span<const ButtonDescriptor> ButtonsOf(transport::JoyConSide side) {
    return side == transport::JoyConSide::Left ? LeftButtonTable() : RightButtonTable();
}

std::size_t StickSourceIndex(StickDirection direction) {
    // The left table ends at index 10, so 11 stays unused there and StickUp is 12 on both sides.
    return kMaxButtonSources + static_cast<std::size_t>(direction);
}

// Names must match exactly, case included. "SL" gives 8 on either side, though its mask differs
// between the tables.
std::optional<std::size_t> SourceIndexOf(transport::JoyConSide side, std::string_view name) {
    const auto buttons = ButtonsOf(side);
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        if (buttons[i].name == name) return i;
    }
    for (std::size_t d = 0; d < 4; ++d) {
        if (kStickNames[d] == name) return kMaxButtonSources + d;
    }
    return std::nullopt;
}

}  // namespace joycon::webgui
