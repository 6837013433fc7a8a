#pragma once
// Virtual-key codes (the Windows codes are the internal key language everywhere) of custom key
// names, the part after "key_custom:".

#include <cstdint>
#include <string_view>

namespace joycon::webgui {

inline constexpr std::uint16_t kVirtualKeyShift = 0x10;
inline constexpr std::uint16_t kVirtualKeyControl = 0x11;
inline constexpr std::uint16_t kVirtualKeyAlt = 0x12;

inline constexpr std::string_view kCustomKeyPrefix = "key_custom:";

// Key of a custom key name ("A", "f5", "Space"), compared after ASCII upper-casing; 0 when unknown.
std::uint16_t ParseKeyName(std::string_view name);

}  // namespace joycon::webgui
