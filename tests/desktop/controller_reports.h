#pragma once
// Input reports of a simulated right controller, as scenario files carry them.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace joycon::testing {

// Right controller buttons (the right button word).
inline constexpr std::uint32_t kButtonA = 0x0800;
inline constexpr std::uint32_t kButtonB = 0x0400;
inline constexpr std::uint32_t kButtonR = 0x4000;

struct RightReport {
    std::uint32_t buttons = 0;
    int stickX = 2048, stickY = 2048;  // raw 12-bit, centre 2048
    std::int16_t opticalX = 0, opticalY = 0;
    std::uint16_t distance = 100;  // near the surface
    std::int16_t accelX = 4000;    // lying flat: the sensor points (0: tilted, it scrolls)
};

// 64 bytes as hex.
std::string ReportHex(const RightReport& report);

// A scenario with one right controller sending these reports every 15 ms; the last one repeats.
nlohmann::json RightControllerScenario(const std::vector<RightReport>& reports);

// Appends count copies of a report.
void Repeat(std::vector<RightReport>& reports, const RightReport& report, int count);

}  // namespace joycon::testing
