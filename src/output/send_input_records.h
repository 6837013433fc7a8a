#pragma once
// The fields of the Windows SendInput records for each output record. Pure logic, so that it is
// checked on every build; the Windows backend only fills INPUT structures from it.

#include <cstdint>

#include "output/output_record.h"

namespace joycon::webgui {

// MOUSEINPUT fields that differ between records.
struct SendInputMouse {
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    std::int32_t mouseData = 0;
    std::uint32_t flags = 0;  // 0 means: send nothing

    bool operator==(const SendInputMouse&) const = default;
};

// KEYBDINPUT fields.
struct SendInputKeyboard {
    std::uint16_t virtualKey = 0;
    std::uint16_t scanCode = 0;
    std::uint32_t flags = 0;

    bool operator==(const SendInputKeyboard&) const = default;
};

inline constexpr std::uint32_t kMouseEventMove = 0x0001;
inline constexpr std::uint32_t kMouseEventWheel = 0x0800;
inline constexpr std::uint32_t kKeyEventExtendedKey = 0x0001;
inline constexpr std::uint32_t kKeyEventKeyUp = 0x0002;
inline constexpr std::uint32_t kKeyEventScanCode = 0x0008;

// For Move, Button and Wheel records; a button other than 0..2 gives flags 0.
SendInputMouse MouseInputFor(const OutputRecord& record);

// scanExtended is MapVirtualKeyW(key, MAPVK_VK_TO_VSC_EX), scanPlain the MAPVK_VK_TO_VSC result;
// the plain one is used only when the extended query gives 0. Without any scan code the key is
// sent by its virtual-key code.
SendInputKeyboard KeyboardInputFor(std::uint16_t key, bool down, std::uint32_t scanExtended, std::uint32_t scanPlain);

}  // namespace joycon::webgui
