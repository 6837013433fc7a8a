#include "output/send_input_records.h"

namespace joycon::webgui {
namespace {

// Keys whose scan code needs the E0 prefix even when the system reports it without one.
bool IsExtendedKey(std::uint16_t key) {
    return (key >= 0x21 && key <= 0x28) ||  // Page Up, Page Down, End, Home, arrows
           key == 0x2C || key == 0x2D || key == 0x2E ||  // Print Screen, Insert, Delete
           key == 0x6F || key == 0x90 ||                 // numeric-pad divide, Num Lock
           key == 0xA3 || key == 0xA5;                   // right Control, right Alt
}

}  // namespace

SendInputMouse MouseInputFor(const OutputRecord& record) {
    switch (record.kind) {
        case OutputKind::Move: return {record.dx, record.dy, 0, kMouseEventMove};
        case OutputKind::Wheel: return {0, 0, record.delta, kMouseEventWheel};
        case OutputKind::Button:
            // LEFTDOWN 0x02 / LEFTUP 0x04, RIGHTDOWN 0x08 / RIGHTUP 0x10, MIDDLEDOWN 0x20 / MIDDLEUP 0x40
            if (record.button < 0 || record.button > 2) return {};
            return {0, 0, 0, (record.down ? 0x0002u : 0x0004u) << (2 * record.button)};
        case OutputKind::Key: break;
    }
    return {};
}

SendInputKeyboard KeyboardInputFor(std::uint16_t key, bool down, std::uint32_t scanExtended, std::uint32_t scanPlain) {
    const std::uint32_t scan = scanExtended != 0 ? scanExtended : scanPlain;
    SendInputKeyboard input;
    input.flags = down ? 0 : kKeyEventKeyUp;
    if (scan == 0) {
        input.virtualKey = key;
        return input;
    }
    input.scanCode = static_cast<std::uint16_t>(scan & 0xFF);
    input.flags |= kKeyEventScanCode;
    const std::uint32_t prefix = (scan >> 8) & 0xFF;
    if (IsExtendedKey(key) || prefix == 0xE0 || prefix == 0xE1) input.flags |= kKeyEventExtendedKey;
    return input;
}

}  // namespace joycon::webgui
