#pragma once
// Virtual-key codes (the Windows codes are the internal key language everywhere) of the built-in
// key actions and of custom key names.

#include <cstdint>
#include <span>
#include <string_view>

namespace joycon::webgui {

inline constexpr std::uint16_t kVirtualKeyShift = 0x10;
inline constexpr std::uint16_t kVirtualKeyControl = 0x11;
inline constexpr std::uint16_t kVirtualKeyAlt = 0x12;

inline constexpr std::string_view kCustomKeyPrefix = "key_custom:";

struct BuiltinKeyAction {
    std::string_view action;  // e.g. "key_space"
    std::uint16_t key;
};

// The built-in key actions, in catalogue order.
std::span<const BuiltinKeyAction> BuiltinKeyActions();

// Key of a built-in key action id ("key_space"); 0 for any other text. Case-sensitive.
std::uint16_t BuiltinVirtualKey(std::string_view action);

// Key of a custom key name ("A", "f5", "Space"), compared after ASCII upper-casing; 0 when unknown.
std::uint16_t ParseKeyName(std::string_view name);

// Key that a key action presses: "key_custom:" names through ParseKeyName, others built-in; 0 if none.
std::uint16_t ActionVirtualKey(std::string_view action);

}  // namespace joycon::webgui
