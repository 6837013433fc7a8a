#pragma once
// The runtime's gamepad: the frames the controllers feed, computed under the runtime's state lock,
// the devices they are sent to under its send lock, and whether keyboard and mouse stand in for a
// gamepad that cannot be had. Each function names the runtime lock its caller holds.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "config/gamepad_config.h"
#include "mapping/gamepad_layout.h"
#include "mapping/gamepad_output.h"
#include "mapping/side_context.h"
#include "output/gamepad_device.h"

namespace joycon::webgui {

class RuntimeGamepad {
public:
    // Send lock. Without a backend (Windows) no device is ever made.
    void SetBackend(std::shared_ptr<IGamepadBackend> backend);
    // Send lock: makes the devices the configuration and the connected controllers call for;
    // returns why the gamepad cannot be had, or nothing.
    std::string Configure(const GamepadConfig& config, const std::array<bool, 2>& connected);
    // Send lock: for good; a configuration applied afterwards makes no device.
    void Close();

    // Both locks: keeps the outcome of Configure; true when keyboard and mouse start or stop
    // standing in for the gamepad.
    bool Decide(OutputMode output, std::string error);
    // State lock.
    void UpdateFrames(const GamepadConfig& config, const std::array<SideContext, 2>& sides, std::int64_t now);
    // Both locks: takes the frames for Send when they changed and devices can be had.
    bool TakeFrames();
    // Send lock.
    void Send();

    // State lock.
    const std::string& Error() const { return error_; }
    // State lock: a profile asks for the gamepad alone and this system cannot make it now.
    bool Fallback() const { return fallback_; }

private:
    PadFrames frames_;  // state lock
    bool dirty_ = false;
    std::string error_;
    bool fallback_ = false;
    PadFrames sending_;                      // send lock
    std::unique_ptr<GamepadOutput> output_;  // send lock
};

}  // namespace joycon::webgui
