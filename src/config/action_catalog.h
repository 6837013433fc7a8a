#pragma once
// Every action id a mapping entry can name, in the page's picker order, with what it does: the
// ui-schema lists it and the mapping compiler resolves ids through it, so the two cannot drift.

#include <cstdint>
#include <span>
#include <string_view>

namespace joycon::webgui {

enum class ActionKind : std::uint8_t {
    None,         // "none": a change cancels the source's own repeat
    Unknown,      // an id that names nothing (or a key name that resolves to no key): does nothing
    Key,
    MouseButton,
    Wheel,        // one step on press, nothing on release
    GyroHold,     // the gyro mouse of sides set to "hold" aims while held
    GyroToggle,   // each press turns the gyro mouse of sides set to "toggle" on or off
};

struct CompiledAction {
    ActionKind kind = ActionKind::None;
    std::uint16_t key = 0;   // Key: virtual key
    bool repeats = false;    // Key: held keys repeat, modifiers do not
    int button = 0;          // MouseButton: 0 left, 1 right, 2 middle
    int wheelDelta = 0;      // Wheel: +120 away from the user, -120 towards

    friend bool operator==(const CompiledAction&, const CompiledAction&) = default;
};

struct CatalogAction {
    std::string_view id;
    CompiledAction action;  // "key_custom" alone names no key: Unknown until a key name follows
};

std::span<const CatalogAction> ActionCatalog();

// What an id does: a catalogue id, or "key_custom:" and a key name. Case-sensitive ids.
CompiledAction CompileAction(std::string_view id);

}  // namespace joycon::webgui
