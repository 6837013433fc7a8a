#pragma once
// What an output backend is asked to send: one key, pointer, button or wheel event.

#include <cstdint>

namespace joycon::webgui {

enum class OutputKind : std::uint8_t { Key, Move, Button, Wheel };

struct OutputRecord {
    OutputKind kind = OutputKind::Key;
    std::uint16_t key = 0;     // Key: virtual-key code, never 0
    bool down = false;         // Key, Button
    std::int32_t button = 0;   // Button: 0 left, 1 right, 2 middle
    std::int32_t dx = 0;       // Move
    std::int32_t dy = 0;       // Move
    std::int32_t delta = 0;    // Wheel

    static OutputRecord KeyDown(std::uint16_t key) { return {OutputKind::Key, key, true}; }
    static OutputRecord KeyUp(std::uint16_t key) { return {OutputKind::Key, key, false}; }
    static OutputRecord Move(std::int32_t dx, std::int32_t dy) {
        return {OutputKind::Move, 0, false, 0, dx, dy};
    }
    static OutputRecord Button(std::int32_t button, bool down) {
        return {OutputKind::Button, 0, down, button};
    }
    static OutputRecord Wheel(std::int32_t delta) { return {OutputKind::Wheel, 0, false, 0, 0, 0, delta}; }

    bool operator==(const OutputRecord&) const = default;
};

}  // namespace joycon::webgui
