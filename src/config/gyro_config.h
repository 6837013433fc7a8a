#pragma once
// Settings of the gyro mouse (aiming the pointer by turning a controller) and the per-controller
// calibration of its gyroscope.

#include <array>
#include <cstdint>
#include <map>

namespace joycon::webgui {

enum class GyroActivation : std::uint8_t { Always, Hold, Toggle };
enum class GyroSpace : std::uint8_t { Local, Player };

// Gyroscope counts per degree per second until the user calibrates the scale: a 16-bit reading
// spanning +-2000 degrees per second.
inline constexpr double kDefaultGyroCountsPerDps = 16.4;
// A measured scale outside these is a failed measurement, not a sensor.
inline constexpr double kMinGyroCountsPerDps = 1.0;
inline constexpr double kMaxGyroCountsPerDps = 500.0;

struct GyroConfig {
    bool enabled = false;
    GyroActivation activation = GyroActivation::Always;
    GyroSpace space = GyroSpace::Player;
    int horizontalAxis = 0;  // 0 x, 1 y, 2 z: the gyroscope axis used in local space
    int verticalAxis = 1;
    bool invertHorizontal = false;
    bool invertVertical = false;
    double sensitivity = 10.0;     // pixels per degree of turn
    double minSpeed = 0;           // degrees per second
    double maxSpeed = 0;
    double minSensitivity = 0;     // the curve is on when maxSpeed > minSpeed and both of these are > 0
    double maxSensitivity = 0;
    double realWorldCalibration = 0;  // > 0: the game's mouse counts per in-game degree
    double tightening = 0;            // degrees per second; 0 is off
    double smoothing = 0;             // degrees per second; 0 is off
    double smoothingWindowMs = 45;

    bool operator==(const GyroConfig&) const = default;
};

// What the user measured on one controller; a member not measured yet is absent.
struct GyroCalibration {
    bool hasBias = false;
    std::array<double, 3> bias{};  // counts
    double countsPerDps = 0;       // 0: not measured

    bool operator==(const GyroCalibration&) const = default;
};

using GyroCalibrations = std::map<std::uint64_t, GyroCalibration>;  // by controller address

}  // namespace joycon::webgui
