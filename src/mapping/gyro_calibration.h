#pragma once
// The two measurements a user runs once per controller: its drift while lying still (bias) and
// its counts per degree per second over one full turn (scale).

#include <array>
#include <cstdint>

#include "config/gyro_config.h"

namespace joycon::webgui {

enum class GyroCalibrationKind : std::uint8_t { None, Still, Turn };
enum class GyroCalibrationPhase : std::uint8_t { Idle, Running, Done, Failed };
enum class GyroCalibrationCommand : std::uint8_t { Start, Finish, Cancel };

inline constexpr double kStillCalibrationSeconds = 3.0;

class GyroCalibrationRun {
public:
    void Start(GyroCalibrationKind kind);
    void Cancel() { *this = GyroCalibrationRun{}; }

    // Adds one sample: raw counts, the bias in force, the seconds it covers. A still run ends by
    // itself; the result is then in calibration.
    void Add(const std::array<double, 3>& raw, const std::array<double, 3>& bias, double seconds,
             GyroCalibration& calibration);
    // Ends a turn run: the scale goes into calibration, or the run fails. False when no turn run
    // was going on.
    bool FinishTurn(GyroCalibration& calibration);

    GyroCalibrationKind Kind() const { return kind_; }
    GyroCalibrationPhase Phase() const { return phase_; }
    // 0..1; a turn counts towards one full turn.
    double Progress(double countsPerDps) const;
    // How far the controller has turned since a turn run started.
    double Degrees(double countsPerDps) const;
    const char* Message() const { return message_; }

private:
    void Fail(const char* message);

    GyroCalibrationKind kind_ = GyroCalibrationKind::None;
    GyroCalibrationPhase phase_ = GyroCalibrationPhase::Idle;
    double seconds_ = 0;
    std::array<double, 3> sum_{};  // still: counts x seconds; turn: bias-free counts x seconds
    std::array<double, 3> low_{};
    std::array<double, 3> high_{};
    bool sampled_ = false;
    const char* message_ = "";
};

}  // namespace joycon::webgui
