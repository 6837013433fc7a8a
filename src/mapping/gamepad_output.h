#pragma once
// The gamepad devices of the configuration in force and what they last sent: a new frame sends
// only what changed, and devices that go (the gamepad turned off, another layout, the end) first
// release every button and centre every axis.

#include <memory>
#include <mutex>
#include <vector>

#include "config/gamepad_config.h"
#include "mapping/gamepad_layout.h"
#include "output/gamepad_device.h"

namespace joycon::webgui {

class GamepadOutput {
public:
    // A null backend makes no devices (a system without a gamepad output).
    explicit GamepadOutput(std::shared_ptr<IGamepadBackend> backend);
    ~GamepadOutput();

    GamepadOutput(const GamepadOutput&) = delete;
    GamepadOutput& operator=(const GamepadOutput&) = delete;

    // Makes the devices the configuration asks for; devices that stay the same are kept. Returns
    // why a device could not be made, or nothing.
    std::string Configure(const GamepadConfig& config);
    // Sends what changed since the last frame.
    void Send(const PadFrames& frames);
    // Releases and centres everything, then removes every device.
    void Close();

private:
    void SendLocked(const PadFrames& frames);

    const std::shared_ptr<IGamepadBackend> backend_;
    std::mutex mutex_;
    std::vector<GamepadDeviceSetup> setups_;
    std::vector<std::unique_ptr<IGamepadDevice>> devices_;
    PadFrames sent_;
    std::vector<GamepadEvent> events_;  // reused: a frame does not allocate once warmed up
};

}  // namespace joycon::webgui
