#pragma once
// How the controllers make gamepads: the devices a layout declares and, from the latest reports,
// the value of each of their keys and axes. Plain functions over fixed-size records, so that the
// report path computes a frame without allocating.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "config/gamepad_config.h"
#include "mapping/input_report.h"
#include "output/gamepad_device.h"

namespace joycon::webgui {

inline constexpr std::size_t kMaxPadDevices = 4;  // two gamepads and two motion devices
inline constexpr std::size_t kMaxPadSlots = 32;   // keys and axes of one device

// The values of one device's keys and axes, in the order of its setup (keys first, then axes).
struct PadValues {
    std::array<std::int32_t, kMaxPadSlots> values{};
    std::int64_t timestampUs = 0;  // motion devices: the report's arrival

    bool operator==(const PadValues& other) const { return values == other.values; }
};

struct PadFrames {
    std::array<PadValues, kMaxPadDevices> devices{};
};

// What the controllers feed: each side's latest report and whether it is connected.
struct PadInputs {
    std::array<const DecodedReport*, 2> reports{};
    std::array<bool, 2> connected{};
    std::array<double, 2> gyroCountsPerDps{16.4, 16.4};
    std::int64_t nowUs = 0;
};

// The devices of a configuration, in a fixed order: the gamepad (pair) or the left and right
// gamepads (sideways), then the left and right motion devices. Empty when the gamepad is off.
std::vector<GamepadDeviceSetup> PadDeviceSetups(const GamepadConfig& config);

// Every device's values; a side that is not connected gives released buttons and centred axes.
void ComputePadFrames(const GamepadConfig& config, const PadInputs& inputs, PadFrames& frames);

// The frames of released buttons and centred axes.
PadFrames NeutralPadFrames();

}  // namespace joycon::webgui
