#pragma once
// The keys that type a character on a US layout, for macros that type text.

#include <cstdint>

namespace joycon::webgui {

struct TypedKey {
    std::uint16_t key = 0;  // virtual key; 0: the character cannot be typed
    bool shift = false;
};

TypedKey KeyForCharacter(char c);

}  // namespace joycon::webgui
