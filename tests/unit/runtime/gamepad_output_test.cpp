// The gamepad devices follow the configuration: the same configuration keeps them, and a device
// the system refuses leaves no half gamepad behind.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "mapping/gamepad_output.h"
#include "output/recording_gamepad_backend.h"

namespace joycon::webgui {
namespace {

constexpr std::array<bool, 2> kBoth{true, true};

// Refuses the device with this name and makes the rest.
class RefusingBackend final : public IGamepadBackend {
public:
    explicit RefusingBackend(std::string refused) : refused_(std::move(refused)) {}
    std::unique_ptr<IGamepadDevice> Create(const GamepadDeviceSetup& setup, std::string& error) override {
        if (setup.name == refused_) {
            error = "no room";
            return nullptr;
        }
        return recorder_.Create(setup, error);
    }
    std::string UnavailableReason() const override { return {}; }
    RecordingGamepadBackend recorder_;

private:
    std::string refused_;
};

TEST(GamepadOutput, TheSameConfigurationKeepsItsDevicesAndAnotherRemakesThem) {
    auto backend = std::make_shared<RecordingGamepadBackend>();
    GamepadOutput output(backend);
    GamepadConfig pair{OutputMode::Both, GamepadLayout::Pair, FaceButtons::Position};
    EXPECT_EQ(output.Configure(pair, kBoth), "");
    const auto made = backend->Lines();
    EXPECT_EQ(output.Configure(pair, kBoth), "");
    EXPECT_EQ(backend->Lines(), made);

    pair.faceButtons = FaceButtons::Label;  // the same devices: only the meaning of the values changes
    EXPECT_EQ(output.Configure(pair, kBoth), "");
    EXPECT_EQ(backend->Lines(), made);

    EXPECT_EQ(output.Configure({OutputMode::KeyboardMouse, GamepadLayout::Pair, FaceButtons::Position}, kBoth), "");
    EXPECT_TRUE(backend->Devices().empty());
}

TEST(GamepadOutput, ADeviceTheSystemRefusesLeavesNoHalfGamepad) {
    auto backend = std::make_shared<RefusingBackend>("Joy-Con 2 (R)");
    GamepadOutput output(backend);
    const std::string error = output.Configure({OutputMode::Gamepad, GamepadLayout::Sideways, FaceButtons::Position}, kBoth);
    EXPECT_EQ(error, "Joy-Con 2 (R): no room");
    EXPECT_TRUE(backend->recorder_.Devices().empty());
}

// Without a controller connected the gamepad makes nothing to fail, so the reason must come from
// the system before any device is tried: else a gamepad-only profile would send nothing unnoticed.
TEST(GamepadOutput, ASystemWithoutGamepadsSaysSoBeforeAnyControllerConnects) {
    GamepadOutput output(std::make_shared<RecordingGamepadBackend>("cannot open /dev/uinput: Permission denied"));
    EXPECT_EQ(output.Configure({OutputMode::Gamepad, GamepadLayout::Pair, FaceButtons::Position}, {false, false}),
              "cannot open /dev/uinput: Permission denied");
    EXPECT_EQ(output.Configure({OutputMode::KeyboardMouse, GamepadLayout::Pair, FaceButtons::Position}, {false, false}), "");
}
}  // namespace
}  // namespace joycon::webgui
