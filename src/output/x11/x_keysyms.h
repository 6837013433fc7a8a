#pragma once
// Virtual-key codes and X keysyms: one table for both directions.

#include <cstdint>
#include <optional>

namespace joycon::webgui {

// The keysym that types a virtual key's key (the unshifted symbol: 0x41 is "a"); nothing for a
// virtual key without one. The generic Shift, Control and Alt give the left-hand keys.
std::optional<std::uint32_t> KeysymForVirtualKey(std::uint16_t virtualKey);

// The virtual key of a keysym as reported for a key-down (lower and upper case letters alike,
// keypad keys by their keypad code); nothing for a keysym that no virtual key stands for.
std::optional<std::uint16_t> VirtualKeyForKeysym(std::uint32_t keysym);

}  // namespace joycon::webgui
