#pragma once
// The gamepad devices of the configuration in force and what they last sent: a new frame sends
// only what changed, and devices that go (the gamepad turned off, another layout, their controller
// gone, the end) first release every button and centre every axis. A device exists only while a
// controller feeds it, so that games count no pad that is not there.

#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "config/gamepad_config.h"
#include "mapping/gamepad_layout.h"
#include "output/gamepad_device.h"

namespace joycon::webgui {

class GamepadOutput {
public:
    // A null backend makes no devices (a system without a gamepad output). readersGrace: how long
    // a device that goes stays after its last release was written (see RetireLocked).
    explicit GamepadOutput(std::shared_ptr<IGamepadBackend> backend,
                           std::chrono::milliseconds readersGrace = std::chrono::milliseconds(100));
    ~GamepadOutput();

    GamepadOutput(const GamepadOutput&) = delete;
    GamepadOutput& operator=(const GamepadOutput&) = delete;

    // Makes the devices the configuration asks for whose controllers are connected (the pair's
    // gamepad while either is); devices that stay the same are kept. Returns why the gamepad
    // cannot be had, or nothing.
    std::string Configure(const GamepadConfig& config, const std::array<bool, 2>& connected);
    // Sends what changed since the last frame.
    void Send(const PadFrames& frames);
    // Releases and centres everything, then removes every device, for good: a configuration
    // applied afterwards (during the program's end) makes none.
    void Close();

private:
    void SendLocked(const PadFrames& frames);
    // Releases and centres the devices, then removes them. A reader of an input device loses
    // what it has not read yet once the device is gone, so a device that had anything to release
    // stays for the readers' grace first; the devices that go together wait once.
    void RetireLocked(const std::vector<std::size_t>& devices);
    void RemoveAllLocked();

    const std::shared_ptr<IGamepadBackend> backend_;
    const std::chrono::milliseconds readersGrace_;
    std::mutex mutex_;
    bool closed_ = false;
    std::vector<GamepadDeviceSetup> setups_;                // the configuration's devices, in frame order
    std::vector<std::array<bool, 2>> feeds_;                // which sides feed each of them
    std::vector<std::unique_ptr<IGamepadDevice>> devices_;  // null while no controller feeds it
    PadFrames sent_;
    PadFrames latest_;                  // the last frame asked for, for a device made afterwards
    std::vector<GamepadEvent> events_;  // reused: a frame does not allocate once warmed up
};

}  // namespace joycon::webgui
