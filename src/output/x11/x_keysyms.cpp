/*
 * Translates virtual keys to X keysyms and back. Contiguous runs such as digits and letters are
 * computed as an offset from the start of the run, and the remaining keys are found by a linear
 * search of a table. The main table serves both directions, while the extra table is read only
 * from keysym to virtual key, so several keysyms can fold onto one virtual key and a round trip
 * need not return the starting value.
 */
#include "output/x11/x_keysyms.h"

#include <X11/keysym.h>

#include <array>

namespace joycon::webgui {
namespace {

struct KeysymEntry {
    std::uint16_t virtualKey;
    std::uint32_t keysym;
};

// Ranges (digits, letters, F-keys, keypad digits) are handled in code; this holds the rest.
// A keysym listed twice (Shift_L for Shift and left Shift) reads back as its first virtual key.
constexpr std::array kKeysyms{
    KeysymEntry{0x08, XK_BackSpace},    KeysymEntry{0x09, XK_Tab},
    KeysymEntry{0x0C, XK_Clear},        KeysymEntry{0x0D, XK_Return},
    KeysymEntry{0x10, XK_Shift_L},      KeysymEntry{0x11, XK_Control_L},
    KeysymEntry{0x12, XK_Alt_L},        KeysymEntry{0x13, XK_Pause},
    KeysymEntry{0x14, XK_Caps_Lock},    KeysymEntry{0x1B, XK_Escape},
    KeysymEntry{0x20, XK_space},        KeysymEntry{0x21, XK_Prior},
    KeysymEntry{0x22, XK_Next},         KeysymEntry{0x23, XK_End},
    KeysymEntry{0x24, XK_Home},         KeysymEntry{0x25, XK_Left},
    KeysymEntry{0x26, XK_Up},           KeysymEntry{0x27, XK_Right},
    KeysymEntry{0x28, XK_Down},         KeysymEntry{0x2C, XK_Print},
    KeysymEntry{0x2D, XK_Insert},       KeysymEntry{0x2E, XK_Delete},
    KeysymEntry{0x5B, XK_Super_L},      KeysymEntry{0x5C, XK_Super_R},
    KeysymEntry{0x5D, XK_Menu},         KeysymEntry{0x6A, XK_KP_Multiply},
    KeysymEntry{0x6B, XK_KP_Add},       KeysymEntry{0x6C, XK_KP_Separator},
    KeysymEntry{0x6D, XK_KP_Subtract},  KeysymEntry{0x6E, XK_KP_Decimal},
    KeysymEntry{0x6F, XK_KP_Divide},    KeysymEntry{0x90, XK_Num_Lock},
    KeysymEntry{0x91, XK_Scroll_Lock},  KeysymEntry{0xA0, XK_Shift_L},
    KeysymEntry{0xA1, XK_Shift_R},      KeysymEntry{0xA2, XK_Control_L},
    KeysymEntry{0xA3, XK_Control_R},    KeysymEntry{0xA4, XK_Alt_L},
    KeysymEntry{0xA5, XK_Alt_R},        KeysymEntry{0xBA, XK_semicolon},
    KeysymEntry{0xBB, XK_equal},        KeysymEntry{0xBC, XK_comma},
    KeysymEntry{0xBD, XK_minus},        KeysymEntry{0xBE, XK_period},
    KeysymEntry{0xBF, XK_slash},        KeysymEntry{0xC0, XK_grave},
    KeysymEntry{0xDB, XK_bracketleft},  KeysymEntry{0xDC, XK_backslash},
    KeysymEntry{0xDD, XK_bracketright}, KeysymEntry{0xDE, XK_apostrophe},
    KeysymEntry{0xE2, XK_less},
};

// Keysyms a keyboard reports that type no key of their own in the table above.
constexpr std::array kExtraKeysyms{
    KeysymEntry{0x0D, XK_KP_Enter},         KeysymEntry{0x09, XK_ISO_Left_Tab},
    KeysymEntry{0xA4, XK_Meta_L},           KeysymEntry{0xA5, XK_Meta_R},
    KeysymEntry{0xA5, XK_ISO_Level3_Shift}, KeysymEntry{0xA5, XK_Mode_switch},
    KeysymEntry{0x5B, XK_Hyper_L},          KeysymEntry{0x5C, XK_Hyper_R},
    KeysymEntry{0x13, XK_Break},            KeysymEntry{0x2C, XK_Sys_Req},
    KeysymEntry{0x24, XK_KP_Home},          KeysymEntry{0x23, XK_KP_End},
    KeysymEntry{0x21, XK_KP_Prior},         KeysymEntry{0x22, XK_KP_Next},
    KeysymEntry{0x25, XK_KP_Left},          KeysymEntry{0x26, XK_KP_Up},
    KeysymEntry{0x27, XK_KP_Right},         KeysymEntry{0x28, XK_KP_Down},
    KeysymEntry{0x2D, XK_KP_Insert},        KeysymEntry{0x2E, XK_KP_Delete},
    KeysymEntry{0x0C, XK_KP_Begin},         KeysymEntry{0x20, XK_KP_Space},
    KeysymEntry{0x09, XK_KP_Tab},
};

}  // namespace

// The range checks come first and the table is searched only for what they leave over. Each
// virtual key appears once in the table, so its order does not affect this direction.
std::optional<std::uint32_t> KeysymForVirtualKey(std::uint16_t vk) {
    if (vk >= 0x30 && vk <= 0x39) return XK_0 + (vk - 0x30);
    // Letters map to the lower-case keysyms: 0x43 is 2 past 0x41 and gives XK_c.
    if (vk >= 0x41 && vk <= 0x5A) return XK_a + (vk - 0x41);
    if (vk >= 0x60 && vk <= 0x69) return XK_KP_0 + (vk - 0x60);
    // 0x7B is 11 past 0x70 and gives XK_F12.
    if (vk >= 0x70 && vk <= 0x87) return XK_F1 + (vk - 0x70);  // F1..F24
    for (const auto& entry : kKeysyms) {
        if (entry.virtualKey == vk) return entry.keysym;
    }
    return std::nullopt;
}

// Tries the ranges, then the main table, then the extra one; the first match wins.
std::optional<std::uint16_t> VirtualKeyForKeysym(std::uint32_t keysym) {
    if (keysym >= XK_0 && keysym <= XK_9) return static_cast<std::uint16_t>(0x30 + (keysym - XK_0));
    if (keysym >= XK_a && keysym <= XK_z) return static_cast<std::uint16_t>(0x41 + (keysym - XK_a));
    // Upper-case keysyms form a separate run from the lower-case ones, so they need their own
    // check; XK_C and XK_c both give 0x43.
    if (keysym >= XK_A && keysym <= XK_Z) return static_cast<std::uint16_t>(0x41 + (keysym - XK_A));
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9) return static_cast<std::uint16_t>(0x60 + (keysym - XK_KP_0));
    if (keysym >= XK_F1 && keysym <= XK_F24) return static_cast<std::uint16_t>(0x70 + (keysym - XK_F1));
    // Entry order matters here. XK_Shift_L is listed under 0x10 before 0xA0, so it reads back as
    // 0x10, while XK_Shift_R has a single entry and gives 0xA1. Moving the left-hand entries up
    // would change what a key-down reports.
    for (const auto& entry : kKeysyms) {
        if (entry.keysym == keysym) return entry.virtualKey;
    }
    // These are aliases: XK_KP_Enter gives 0x0D here, yet 0x0D turns back into XK_Return. The
    // keypad's navigation keysyms likewise join the ordinary navigation keys, so XK_KP_Home gives
    // 0x24.
    for (const auto& entry : kExtraKeysyms) {
        if (entry.keysym == keysym) return entry.virtualKey;
    }
    return std::nullopt;
}

}  // namespace joycon::webgui
