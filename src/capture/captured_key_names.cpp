#include "capture/key_capture.h"

namespace joycon::webgui {

std::optional<std::string> KeyNameForVirtualKey(std::uint16_t vk) {
    if (vk >= 0x30 && vk <= 0x39) return std::string(1, static_cast<char>('0' + (vk - 0x30)));
    if (vk >= 0x41 && vk <= 0x5A) return std::string(1, static_cast<char>('A' + (vk - 0x41)));
    if (vk >= 0x60 && vk <= 0x69) return std::string(1, static_cast<char>('0' + (vk - 0x60)));
    if (vk >= 0x70 && vk <= 0x7B) {
        std::string name = "F";  // appended, not "F" + ...: gcc 12 at -O3 warns falsely on that form
        name += std::to_string(vk - 0x6F);
        return name;
    }
    switch (vk) {
        case 0x09: return "TAB";
        case 0x0D: return "ENTER";
        case 0x20: return "SPACE";
        case 0x25: return "LEFT";
        case 0x26: return "UP";
        case 0x27: return "RIGHT";
        case 0x28: return "DOWN";
        default: return std::nullopt;
    }
}

KeyDownEffect KeyDownEffectFor(std::uint16_t vk) {
    const bool passedOn = (vk >= 0x10 && vk <= 0x13)    // Shift, Control, Alt, Pause
                          || vk == 0x2C                 // Print Screen
                          || (vk >= 0x5B && vk <= 0x5D) // Windows keys, Applications
                          || (vk >= 0xA0 && vk <= 0xA5); // left/right Shift, Control, Alt
    if (passedOn) return KeyDownEffect::Ignore;
    if (vk == 0x1B) return KeyDownEffect::Cancel;
    return KeyDownEffect::Capture;
}

}  // namespace joycon::webgui
