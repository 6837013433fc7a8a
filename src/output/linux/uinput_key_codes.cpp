/*
 * Translates virtual-key codes into Linux key codes from one table. At compile time the table
 * becomes an array indexed by virtual key, which serves the lookups; on first request it also
 * becomes the sorted list of key codes that the virtual device declares. Because both come from
 * the same table, a key that can be looked up is also declared, and a new entry reaches both
 * without further edits.
 */
#include "output/linux/uinput_key_codes.h"

#include <linux/input-event-codes.h>

#include <algorithm>
#include <array>
#include <vector>

namespace joycon::webgui {
namespace {

// One pair of the table. The virtual key must be below 256 to fit the lookup array.
struct KeyCodeEntry {
    std::uint16_t virtualKey;
    std::uint16_t keyCode;
};

// Linux numbers keys by their place on the keyboard, so no fixed offset could replace the table:
// 0x41 and 0x42 are neighbours, yet KEY_A is 30 and KEY_B is 48. The order of entries does not
// matter, but each virtual key should appear once, since a later entry would replace an earlier
// one in the lookup. Several virtual keys may share a key code, as 0x10 and 0xA0 do for the left
// Shift.
constexpr std::array kKeyCodes{
    KeyCodeEntry{0x08, KEY_BACKSPACE},  KeyCodeEntry{0x09, KEY_TAB},
    KeyCodeEntry{0x0C, KEY_CLEAR},      KeyCodeEntry{0x0D, KEY_ENTER},
    KeyCodeEntry{0x10, KEY_LEFTSHIFT},  KeyCodeEntry{0x11, KEY_LEFTCTRL},
    KeyCodeEntry{0x12, KEY_LEFTALT},    KeyCodeEntry{0x13, KEY_PAUSE},
    KeyCodeEntry{0x14, KEY_CAPSLOCK},   KeyCodeEntry{0x1B, KEY_ESC},
    KeyCodeEntry{0x20, KEY_SPACE},      KeyCodeEntry{0x21, KEY_PAGEUP},
    KeyCodeEntry{0x22, KEY_PAGEDOWN},   KeyCodeEntry{0x23, KEY_END},
    KeyCodeEntry{0x24, KEY_HOME},       KeyCodeEntry{0x25, KEY_LEFT},
    KeyCodeEntry{0x26, KEY_UP},         KeyCodeEntry{0x27, KEY_RIGHT},
    KeyCodeEntry{0x28, KEY_DOWN},       KeyCodeEntry{0x2C, KEY_SYSRQ},
    KeyCodeEntry{0x2D, KEY_INSERT},     KeyCodeEntry{0x2E, KEY_DELETE},
    KeyCodeEntry{0x30, KEY_0},          KeyCodeEntry{0x31, KEY_1},
    KeyCodeEntry{0x32, KEY_2},          KeyCodeEntry{0x33, KEY_3},
    KeyCodeEntry{0x34, KEY_4},          KeyCodeEntry{0x35, KEY_5},
    KeyCodeEntry{0x36, KEY_6},          KeyCodeEntry{0x37, KEY_7},
    KeyCodeEntry{0x38, KEY_8},          KeyCodeEntry{0x39, KEY_9},
    KeyCodeEntry{0x41, KEY_A},          KeyCodeEntry{0x42, KEY_B},
    KeyCodeEntry{0x43, KEY_C},          KeyCodeEntry{0x44, KEY_D},
    KeyCodeEntry{0x45, KEY_E},          KeyCodeEntry{0x46, KEY_F},
    KeyCodeEntry{0x47, KEY_G},          KeyCodeEntry{0x48, KEY_H},
    KeyCodeEntry{0x49, KEY_I},          KeyCodeEntry{0x4A, KEY_J},
    KeyCodeEntry{0x4B, KEY_K},          KeyCodeEntry{0x4C, KEY_L},
    KeyCodeEntry{0x4D, KEY_M},          KeyCodeEntry{0x4E, KEY_N},
    KeyCodeEntry{0x4F, KEY_O},          KeyCodeEntry{0x50, KEY_P},
    KeyCodeEntry{0x51, KEY_Q},          KeyCodeEntry{0x52, KEY_R},
    KeyCodeEntry{0x53, KEY_S},          KeyCodeEntry{0x54, KEY_T},
    KeyCodeEntry{0x55, KEY_U},          KeyCodeEntry{0x56, KEY_V},
    KeyCodeEntry{0x57, KEY_W},          KeyCodeEntry{0x58, KEY_X},
    KeyCodeEntry{0x59, KEY_Y},          KeyCodeEntry{0x5A, KEY_Z},
    KeyCodeEntry{0x5B, KEY_LEFTMETA},   KeyCodeEntry{0x5C, KEY_RIGHTMETA},
    KeyCodeEntry{0x5D, KEY_COMPOSE},    KeyCodeEntry{0x60, KEY_KP0},
    KeyCodeEntry{0x61, KEY_KP1},        KeyCodeEntry{0x62, KEY_KP2},
    KeyCodeEntry{0x63, KEY_KP3},        KeyCodeEntry{0x64, KEY_KP4},
    KeyCodeEntry{0x65, KEY_KP5},        KeyCodeEntry{0x66, KEY_KP6},
    KeyCodeEntry{0x67, KEY_KP7},        KeyCodeEntry{0x68, KEY_KP8},
    KeyCodeEntry{0x69, KEY_KP9},        KeyCodeEntry{0x6A, KEY_KPASTERISK},
    KeyCodeEntry{0x6B, KEY_KPPLUS},     KeyCodeEntry{0x6C, KEY_KPCOMMA},
    KeyCodeEntry{0x6D, KEY_KPMINUS},    KeyCodeEntry{0x6E, KEY_KPDOT},
    KeyCodeEntry{0x6F, KEY_KPSLASH},    KeyCodeEntry{0x70, KEY_F1},
    KeyCodeEntry{0x71, KEY_F2},         KeyCodeEntry{0x72, KEY_F3},
    KeyCodeEntry{0x73, KEY_F4},         KeyCodeEntry{0x74, KEY_F5},
    KeyCodeEntry{0x75, KEY_F6},         KeyCodeEntry{0x76, KEY_F7},
    KeyCodeEntry{0x77, KEY_F8},         KeyCodeEntry{0x78, KEY_F9},
    KeyCodeEntry{0x79, KEY_F10},        KeyCodeEntry{0x7A, KEY_F11},
    KeyCodeEntry{0x7B, KEY_F12},        KeyCodeEntry{0x7C, KEY_F13},
    KeyCodeEntry{0x7D, KEY_F14},        KeyCodeEntry{0x7E, KEY_F15},
    KeyCodeEntry{0x7F, KEY_F16},        KeyCodeEntry{0x80, KEY_F17},
    KeyCodeEntry{0x81, KEY_F18},        KeyCodeEntry{0x82, KEY_F19},
    KeyCodeEntry{0x83, KEY_F20},        KeyCodeEntry{0x84, KEY_F21},
    KeyCodeEntry{0x85, KEY_F22},        KeyCodeEntry{0x86, KEY_F23},
    KeyCodeEntry{0x87, KEY_F24},        KeyCodeEntry{0x90, KEY_NUMLOCK},
    KeyCodeEntry{0x91, KEY_SCROLLLOCK}, KeyCodeEntry{0xA0, KEY_LEFTSHIFT},
    KeyCodeEntry{0xA1, KEY_RIGHTSHIFT}, KeyCodeEntry{0xA2, KEY_LEFTCTRL},
    KeyCodeEntry{0xA3, KEY_RIGHTCTRL},  KeyCodeEntry{0xA4, KEY_LEFTALT},
    KeyCodeEntry{0xA5, KEY_RIGHTALT},   KeyCodeEntry{0xBA, KEY_SEMICOLON},
    KeyCodeEntry{0xBB, KEY_EQUAL},      KeyCodeEntry{0xBC, KEY_COMMA},
    KeyCodeEntry{0xBD, KEY_MINUS},      KeyCodeEntry{0xBE, KEY_DOT},
    KeyCodeEntry{0xBF, KEY_SLASH},      KeyCodeEntry{0xC0, KEY_GRAVE},
    KeyCodeEntry{0xDB, KEY_LEFTBRACE},  KeyCodeEntry{0xDC, KEY_BACKSLASH},
    KeyCodeEntry{0xDD, KEY_RIGHTBRACE}, KeyCodeEntry{0xDE, KEY_APOSTROPHE},
    KeyCodeEntry{0xE2, KEY_102ND},
};

// Indexed by virtual key: the table is consulted for every key event, including repeats.
constexpr std::array<std::uint16_t, 256> MakeLookup() {
    // Starts zeroed, so a virtual key without an entry yields 0, which callers take as "no key".
    std::array<std::uint16_t, 256> lookup{};
    // This runs during compilation, so an entry with a virtual key of 256 or more stops the build
    // instead of writing past the array.
    for (const auto& entry : kKeyCodes) lookup[entry.virtualKey] = entry.keyCode;
    return lookup;
}
constexpr auto kLookup = MakeLookup();

// Collects the key codes for the device's declaration. The generic modifiers and their left-hand
// forms give the same code (0x11 and 0xA2 both give KEY_LEFTCTRL), so the raw list holds
// duplicates.
std::vector<std::uint16_t> DistinctKeyCodes() {
    std::vector<std::uint16_t> codes;
    for (const auto& entry : kKeyCodes) codes.push_back(entry.keyCode);
    std::sort(codes.begin(), codes.end());
    // std::unique removes neighbouring duplicates alone, which is why the sort has to come first.
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    return codes;
}

}  // namespace

// The parameter is 16 bits wide but the array has 256 slots, so the range check must precede the
// index: 0x41 gives KEY_A, while 0x100 gives 0 without touching the array.
std::uint16_t LinuxKeyCodeForVirtualKey(std::uint16_t virtualKey) {
    return virtualKey < kLookup.size() ? kLookup[virtualKey] : 0;
}

std::span<const std::uint16_t> UinputKeyCodes() {
    // Built once, on the first call, and kept until the program ends, so the returned span stays
    // valid for callers that hold on to it.
    static const std::vector<std::uint16_t> codes = DistinctKeyCodes();
    return codes;
}

}  // namespace joycon::webgui
