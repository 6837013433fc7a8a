#pragma once
// The report a simulated controller sends when its scenario gives none: nothing pressed, stick
// centred, no optical reading, a healthy battery, and a little sensor noise.

#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace joycon::transport::sim {

inline constexpr std::size_t kIdleReportSize = 64;
inline constexpr std::uint16_t kIdleBatteryMv = 3800;

// Gyroscope counts per degree per second of a simulated controller.
inline constexpr double kSimGyroCountsPerDps = 16.4;
// Ticks of the motion block's time stamp per second.
inline constexpr double kSimMotionTicksPerSecond = 10000;

// A controller turning steadily, for tests and demonstrations.
struct SimMotion {
    std::array<double, 3> rotationDps{};  // about the gyroscope's axes
    std::array<int, 3> accel{0, 0, 4096};  // raw counts; 4096 is 1 g

    bool operator==(const SimMotion&) const = default;
};

// stamp: the motion block's time stamp. Without motion the controller rests flat.
std::vector<std::uint8_t> MakeIdleReport(std::minstd_rand& noise, const SimMotion& motion = {}, std::uint16_t stamp = 0);

}  // namespace joycon::transport::sim
