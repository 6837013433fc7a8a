// Which code each face button sends. SDL guesses the gamepads' mapping from the codes (a BTN_SOUTH,
// b BTN_EAST, x BTN_NORTH, y BTN_WEST), so this table decides what games read: by position SDL's
// a, b, x, y are the bottom, right, left and top buttons as held; by label the printed letters.
// The real-stack check tests/realstack sdlbuttons reads the same table through SDL itself.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mapping/gamepad_layout.h"
#include "mapping/input_report.h"
#include "output/gamepad_codes.h"

namespace joycon::webgui {
namespace {

using transport::JoyConSide;
constexpr auto L = JoyConSide::Left;
constexpr auto R = JoyConSide::Right;

std::uint32_t MaskOf(JoyConSide side, std::string_view name) {
    for (const auto& button : side == L ? LeftButtonTable() : RightButtonTable()) {
        if (button.name == name) return button.mask;
    }
    ADD_FAILURE() << "no button " << name;
    return 0;
}

// Every gamepad key that is down while only this button is held, as "device CODE".
std::vector<std::string> KeysDown(const GamepadConfig& config, JoyConSide side, std::string_view button) {
    DecodedReport report;
    report.valid = true;
    (side == L ? report.leftButtons : report.rightButtons) = MaskOf(side, button);
    PadInputs inputs;
    inputs.reports[transport::SideIndex(side)] = &report;
    inputs.connected = {true, true};
    PadFrames frames;
    ComputePadFrames(config, inputs, frames);
    std::vector<std::string> down;
    const auto setups = PadDeviceSetups(config);
    for (std::size_t d = 0; d < setups.size(); ++d) {
        for (std::size_t k = 0; k < setups[d].keys.size(); ++k) {
            if (frames.devices[d].values[k] != 0) down.push_back(setups[d].name + " " + pad::KeyName(setups[d].keys[k]));
        }
    }
    return down;
}

TEST(GamepadFaceButtons, EachButtonSendsTheCodeSdlReadsAsItsPositionOrItsLetter) {
    constexpr auto Pair = GamepadLayout::Pair;
    constexpr auto Sideways = GamepadLayout::Sideways;
    constexpr auto Position = FaceButtons::Position;
    constexpr auto Label = FaceButtons::Label;
    struct Row {
        GamepadLayout layout;
        FaceButtons faces;
        JoyConSide side;
        const char* button;
        const char* sent;
    };
    const Row rows[] = {
        // Pair, upright: B bottom, A right, Y left, X top.
        {Pair, Position, R, "B", "Joy-Con 2 (L/R) BTN_SOUTH"},
        {Pair, Position, R, "A", "Joy-Con 2 (L/R) BTN_EAST"},
        {Pair, Position, R, "Y", "Joy-Con 2 (L/R) BTN_NORTH"},
        {Pair, Position, R, "X", "Joy-Con 2 (L/R) BTN_WEST"},
        {Pair, Label, R, "A", "Joy-Con 2 (L/R) BTN_SOUTH"},
        {Pair, Label, R, "B", "Joy-Con 2 (L/R) BTN_EAST"},
        {Pair, Label, R, "X", "Joy-Con 2 (L/R) BTN_NORTH"},
        {Pair, Label, R, "Y", "Joy-Con 2 (L/R) BTN_WEST"},
        // Sideways, rail on top: the left's Left bottom, Down right, Up left, Right top; the
        // right's A bottom, X right, B left, Y top. The arrows have no letters to go by.
        {Sideways, Position, L, "Left", "Joy-Con 2 (L) BTN_SOUTH"},
        {Sideways, Position, L, "Down", "Joy-Con 2 (L) BTN_EAST"},
        {Sideways, Position, L, "Up", "Joy-Con 2 (L) BTN_NORTH"},
        {Sideways, Position, L, "Right", "Joy-Con 2 (L) BTN_WEST"},
        {Sideways, Position, R, "A", "Joy-Con 2 (R) BTN_SOUTH"},
        {Sideways, Position, R, "X", "Joy-Con 2 (R) BTN_EAST"},
        {Sideways, Position, R, "B", "Joy-Con 2 (R) BTN_NORTH"},
        {Sideways, Position, R, "Y", "Joy-Con 2 (R) BTN_WEST"},
        {Sideways, Label, L, "Left", "Joy-Con 2 (L) BTN_SOUTH"},
        {Sideways, Label, L, "Down", "Joy-Con 2 (L) BTN_EAST"},
        {Sideways, Label, L, "Up", "Joy-Con 2 (L) BTN_NORTH"},
        {Sideways, Label, L, "Right", "Joy-Con 2 (L) BTN_WEST"},
        {Sideways, Label, R, "A", "Joy-Con 2 (R) BTN_SOUTH"},
        {Sideways, Label, R, "B", "Joy-Con 2 (R) BTN_EAST"},
        {Sideways, Label, R, "X", "Joy-Con 2 (R) BTN_NORTH"},
        {Sideways, Label, R, "Y", "Joy-Con 2 (R) BTN_WEST"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.layout == Pair ? "pair " : "sideways ") +
                     (row.faces == Label ? "label " : "position ") + row.button);
        EXPECT_EQ(KeysDown({OutputMode::Gamepad, row.layout, row.faces}, row.side, row.button),
                  std::vector<std::string>{row.sent});
    }
}

// A change of option must not remake the devices: a game would lose its controller mid-play.
TEST(GamepadFaceButtons, TheOptionKeepsTheDevices) {
    for (const GamepadLayout layout : {GamepadLayout::Pair, GamepadLayout::Sideways}) {
        EXPECT_EQ(PadDeviceSetups({OutputMode::Gamepad, layout, FaceButtons::Position}),
                  PadDeviceSetups({OutputMode::Gamepad, layout, FaceButtons::Label}));
    }
}

}  // namespace
}  // namespace joycon::webgui
