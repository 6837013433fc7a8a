/*
 * Resolves action ids to compiled actions through one constant table. ActionCatalog exposes that
 * table in its own order for listing, while CompileAction searches it by exact id. Ids with the
 * custom key prefix skip the table: the rest is parsed as a key name and goes through KeyAction,
 * the same helper the fixed key rows use, so both spellings of a key compile to equal actions.
 */
#include "config/action_catalog.h"

#include <array>

#include "config/key_names.h"

namespace joycon::webgui {
namespace {

constexpr CompiledAction KeyAction(std::uint16_t key) {
    // Modifiers do not repeat on a physical keyboard either.
    const bool modifier = key >= kVirtualKeyShift && key <= kVirtualKeyAlt;
    return {ActionKind::Key, key, !modifier};
}

constexpr CompiledAction Button(int button) { return {ActionKind::MouseButton, 0, false, button}; }
constexpr CompiledAction WheelStep(int delta) { return {ActionKind::Wheel, 0, false, 0, delta}; }

// The size has to match the number of rows. A spare slot would hold an empty id with a None
// action, and CompileAction("") would then find it instead of returning Unknown.
constexpr std::array<CatalogAction, 33> kCatalog{{
    {"none", {ActionKind::None}},
    {"mouse_left", Button(0)},
    {"mouse_right", Button(1)},
    {"mouse_middle", Button(2)},
    {"mouse_wheel_up", WheelStep(120)},
    {"mouse_wheel_down", WheelStep(-120)},
    {"key_space", KeyAction(0x20)},
    {"key_enter", KeyAction(0x0D)},
    {"key_escape", KeyAction(0x1B)},
    {"key_tab", KeyAction(0x09)},
    {"key_ctrl", KeyAction(kVirtualKeyControl)},
    {"key_shift", KeyAction(kVirtualKeyShift)},
    {"key_alt", KeyAction(kVirtualKeyAlt)},
    {"key_up", KeyAction(0x26)},
    {"key_down", KeyAction(0x28)},
    {"key_left", KeyAction(0x25)},
    {"key_right", KeyAction(0x27)},
    {"key_w", KeyAction('W')},
    {"key_a", KeyAction('A')},
    {"key_s", KeyAction('S')},
    {"key_d", KeyAction('D')},
    {"key_q", KeyAction('Q')},
    {"key_e", KeyAction('E')},
    {"key_r", KeyAction('R')},
    {"key_f", KeyAction('F')},
    {"key_1", KeyAction('1')},
    {"key_2", KeyAction('2')},
    {"key_3", KeyAction('3')},
    {"key_4", KeyAction('4')},
    {"key_5", KeyAction('5')},
    {"gyro_hold", {ActionKind::GyroHold}},
    {"gyro_toggle", {ActionKind::GyroToggle}},
    {"key_custom", {ActionKind::Unknown}},
}};

}  // namespace

std::span<const CatalogAction> ActionCatalog() { return kCatalog; }

CompiledAction CompileAction(std::string_view id) {
    // Tested before the table because custom ids are open-ended. A key name that parses to 0 gives
    // Unknown, so a custom id never yields a Key action with key 0.
    if (id.starts_with(kCustomKeyPrefix)) {
        const std::uint16_t key = ParseKeyName(id.substr(kCustomKeyPrefix.size()));
        return key == 0 ? CompiledAction{ActionKind::Unknown} : KeyAction(key);
    }
    for (const auto& entry : kCatalog) {
        if (entry.id == id) return entry.action;
    }
    return {ActionKind::Unknown};
}

}  // namespace joycon::webgui
