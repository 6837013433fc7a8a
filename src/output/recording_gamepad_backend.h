#pragma once
// A gamepad backend that keeps what it was asked to do as lines of text, for tests: devices made
// and removed, and every key and axis event (frames' SYN_REPORT and time stamps left out).

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "output/gamepad_device.h"

namespace joycon::webgui {

class RecordingGamepadBackend final : public IGamepadBackend {
public:
    // With a reason, the system of a test that has no gamepads: every device is refused with it.
    explicit RecordingGamepadBackend(std::string unavailable = {}) : unavailable_(std::move(unavailable)) {}

    std::unique_ptr<IGamepadDevice> Create(const GamepadDeviceSetup& setup, std::string& error) override;
    std::string UnavailableReason() const override { return unavailable_; }

    // "Create(Joy-Con 2 (L/R))", "Gamepad(Joy-Con 2 (L/R), BTN_SOUTH, 1)", "Remove(Joy-Con 2 (L/R))".
    std::vector<std::string> Lines() const;
    // The setups of the devices that exist now.
    std::vector<GamepadDeviceSetup> Devices() const;

private:
    friend class RecordedGamepad;
    void Add(std::string line);
    void Removed(const GamepadDeviceSetup& setup);

    const std::string unavailable_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<GamepadDeviceSetup> devices_;
};

}  // namespace joycon::webgui
