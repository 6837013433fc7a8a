/*
 * Fills one input report with fixed values, little-endian fields at fixed offsets and a jitter of
 * -3 to 3 per sensor value. The jitter comes from the caller's generator in a fixed order, so
 * equal seeds and arguments repeat the same reports.
 */
#include "transport/platform/sim/idle_report.h"

#include <cmath>

namespace joycon::transport::sim {

namespace {

void PutU16(std::vector<std::uint8_t>& report, std::size_t offset, std::uint16_t value) {
    report[offset] = static_cast<std::uint8_t>(value & 0xFF);
    report[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

void PutS16(std::vector<std::uint8_t>& report, std::size_t offset, int value) {
    // Goes through int16_t to get two's complement: -340 becomes 0xFEAC, stored as AC FE.
    PutU16(report, offset, static_cast<std::uint16_t>(static_cast<std::int16_t>(value)));
}

// Two 12-bit values packed into three bytes, the way the controller sends its stick.
void PutStick(std::vector<std::uint8_t>& report, std::size_t offset, std::uint16_t x, std::uint16_t y) {
    report[offset] = static_cast<std::uint8_t>(x & 0xFF);
    // The middle byte holds the high four bits of x below the low four of y. Centre, 2048 or 0x800
    // on both axes, packs to 00 08 80.
    report[offset + 1] = static_cast<std::uint8_t>((x >> 8 & 0x0F) | (y & 0x0F) << 4);
    report[offset + 2] = static_cast<std::uint8_t>(y >> 4);
}

}  // namespace

std::vector<std::uint8_t> MakeIdleReport(std::minstd_rand& noise, const SimMotion& motion, std::uint16_t stamp) {
    std::uniform_int_distribution<int> jitter(-3, 3);
    std::vector<std::uint8_t> report(kIdleReportSize, 0);
    report[7] = 0x80;  // on battery, no cable
    PutStick(report, 10, 2048, 2048);
    PutStick(report, 13, 2048, 2048);
    PutU16(report, 22, 0xFFFF);
    PutS16(report, 25, 120 + jitter(noise));
    PutS16(report, 27, -340 + jitter(noise));
    PutS16(report, 29, 510 + jitter(noise));
    PutU16(report, 31, static_cast<std::uint16_t>(kIdleBatteryMv + jitter(noise)));
    PutS16(report, 34, -1500 + jitter(noise));
    PutU16(report, 42, stamp);
    PutS16(report, 46, 635);  // about 30 degrees
    for (int axis = 0; axis < 3; ++axis) {
        PutS16(report, 48 + 2 * axis, motion.accel[axis] + jitter(noise));
        // 100 degrees per second gives 1640 counts; the 16-bit field is full at about 1997.
        const double counts = motion.rotationDps[axis] * kSimGyroCountsPerDps;
        PutS16(report, 54 + 2 * axis, static_cast<int>(std::lround(counts)) + jitter(noise));
    }
    return report;
}

}  // namespace joycon::transport::sim
