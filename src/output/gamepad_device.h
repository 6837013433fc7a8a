#pragma once
// The seam of the gamepad output: virtual game controllers and motion-sensor devices the system
// shows to games. A device exists from Create until it is destroyed; its events are Linux's input
// events (gamepad_codes.h), sent in frames that end with a SYN_REPORT.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace joycon::webgui {

struct GamepadAxis {
    std::uint16_t code = 0;
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;
    std::int32_t fuzz = 0;
    std::int32_t flat = 0;
    std::int32_t resolution = 0;  // units per millimetre, per g or per degree per second

    bool operator==(const GamepadAxis&) const = default;
};

struct GamepadDeviceSetup {
    std::string name;
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    std::uint16_t version = 0;
    std::vector<std::uint16_t> keys;
    std::vector<GamepadAxis> axes;
    bool accelerometer = false;  // a motion-sensor device (INPUT_PROP_ACCELEROMETER, MSC_TIMESTAMP)

    bool operator==(const GamepadDeviceSetup&) const = default;
};

struct GamepadEvent {
    std::uint16_t type = 0;
    std::uint16_t code = 0;
    std::int32_t value = 0;
};

class IGamepadDevice {
public:
    // Removes the device from the system.
    virtual ~IGamepadDevice() = default;
    // Failures are swallowed: there is nobody to report them to.
    virtual void Emit(std::span<const GamepadEvent> events) = 0;
};

class IGamepadBackend {
public:
    virtual ~IGamepadBackend() = default;
    // Nullptr with the reason when the system refuses the device.
    virtual std::unique_ptr<IGamepadDevice> Create(const GamepadDeviceSetup& setup, std::string& error) = 0;
    // Empty when devices can be made; otherwise why not, in a sentence for the page.
    virtual std::string UnavailableReason() const = 0;
};

}  // namespace joycon::webgui
