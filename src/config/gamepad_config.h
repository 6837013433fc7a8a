#pragma once
// What a profile sends: keyboard and mouse, a virtual gamepad, or both, and how the controllers
// make the gamepad.

#include <cstdint>

namespace joycon::webgui {

enum class OutputMode : std::uint8_t { KeyboardMouse, Gamepad, Both };
// Pair: both controllers make one gamepad. Sideways: each controller held sideways is a gamepad
// of its own (its stick turned a quarter, its four buttons the face buttons).
enum class GamepadLayout : std::uint8_t { Pair, Sideways };
// Position: the face buttons by place, as SDL names them (bottom A, right B, left X, top Y);
// Label: by the letters printed on them. docs/gamepad.md has the codes.
enum class FaceButtons : std::uint8_t { Position, Label };

struct GamepadConfig {
    OutputMode output = OutputMode::KeyboardMouse;
    GamepadLayout layout = GamepadLayout::Pair;
    FaceButtons faceButtons = FaceButtons::Position;

    bool KeyboardAndMouse() const { return output != OutputMode::Gamepad; }
    bool Gamepad() const { return output != OutputMode::KeyboardMouse; }
    bool operator==(const GamepadConfig&) const = default;
};

}  // namespace joycon::webgui
