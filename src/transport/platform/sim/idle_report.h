#pragma once
// The report a simulated controller sends when its scenario gives none: nothing pressed, stick
// centred, no optical reading, a healthy battery, and a little sensor noise.

#include <cstdint>
#include <random>
#include <vector>

namespace joycon::transport::sim {

inline constexpr std::size_t kIdleReportSize = 64;
inline constexpr std::uint16_t kIdleBatteryMv = 3800;

std::vector<std::uint8_t> MakeIdleReport(std::minstd_rand& noise);

}  // namespace joycon::transport::sim
