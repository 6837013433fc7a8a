#pragma once
// Linux: virtual gamepads and motion-sensor devices through uinput, seen by SDL, Steam and games
// like any game controller.

#include <string>

#include "output/gamepad_device.h"

namespace joycon::webgui {

class UinputGamepadBackend final : public IGamepadBackend {
public:
    explicit UinputGamepadBackend(std::string path);

    std::unique_ptr<IGamepadDevice> Create(const GamepadDeviceSetup& setup, std::string& error) override;
    std::string UnavailableReason() const override;

private:
    const std::string path_;
};

}  // namespace joycon::webgui
