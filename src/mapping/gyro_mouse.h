#pragma once
// The gyro mouse: the gyroscope's rate, with the sensor's drift removed, turned into pointer motion
// through an acceleration curve, tightening and smoothing. Runs for every accepted report of a side
// with the runtime's state lock held, and allocates nothing.

#include <array>
#include <cstdint>
#include <span>

#include "config/gyro_config.h"
#include "mapping/gyro_calibration.h"
#include "mapping/input_report.h"
#include "mapping/motion_clock.h"

namespace joycon::webgui {

inline constexpr double kAccelCountsPerG = 4096;

struct GyroSample {
    std::array<double, 3> gyro{};   // counts
    std::array<double, 3> accel{};  // counts
    std::uint16_t stamp = 0;        // the motion block's time stamp; 0 when the report has none
};

GyroSample ReadGyroSample(const DecodedReport& report, std::span<const std::uint8_t> bytes);

struct GyroState {
    MotionClock clock;
    GyroCalibration stored;  // the connected controller's calibration, as stored
    std::array<double, 3> bias{};  // in force: the stored one, then corrected while at rest
    double countsPerDps = kDefaultGyroCountsPerDps;
    std::array<double, 3> gravity{};  // accelerometer, low-passed
    bool hasGravity = false;
    std::array<double, 3> restMean{};
    bool hasRestMean = false;
    double stillSeconds = 0;
    bool atRest = false;
    bool active = false;              // moving the pointer
    std::array<double, 3> rateDps{};  // latest, bias removed

    struct Smoothed {
        double h = 0;
        double v = 0;
        double seconds = 0;
    };
    std::array<Smoothed, 32> recent{};  // newest at recentNext - 1
    std::size_t recentNext = 0;

    GyroCalibrationRun run;

    // Puts a controller's stored calibration in force.
    void Adopt(const GyroCalibration& calibration);
    // Forgets the motion history, as after a connection change; the calibration stays.
    void ResetMotion();
};

struct GyroUpdate {
    bool moved = false;       // pointer motion was added
    bool calibrated = false;  // a still run has just put a new bias into state.stored
};

// Adds the side's pointer motion to pendingDx/pendingDy when enabled and switched on.
GyroUpdate UpdateGyroMouse(GyroState& state, const GyroConfig& config, bool switchedOn, const GyroSample& sample,
                           std::int64_t nowNs, double& pendingDx, double& pendingDy);

// Pixels per degree of turn at a speed in degrees per second.
double GyroPixelsPerDegree(const GyroConfig& config, double speedDps);

}  // namespace joycon::webgui
