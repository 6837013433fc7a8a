#include "mapping/gyro_calibration.h"

#include <algorithm>
#include <cmath>

namespace joycon::webgui {
namespace {

// The largest spread of any axis over a still run: about two degrees per second at the default
// scale, well above a resting sensor's noise and well below a hand's tremor.
constexpr double kStillSpreadCounts = 40;
// A steady turn reads like a drift; no sensor drifts this fast, so a larger one is a turn.
constexpr double kMaxDriftDps = 10;
constexpr double kMinTurnSeconds = 0.5;
constexpr double kMinTurnShare = 0.25;  // of a full turn at the scale in force: less is no turn

double Length(const std::array<double, 3>& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

}  // namespace

void GyroCalibrationRun::Start(GyroCalibrationKind kind) {
    *this = GyroCalibrationRun{};
    kind_ = kind;
    phase_ = GyroCalibrationPhase::Running;
}

void GyroCalibrationRun::Fail(const char* message) {
    phase_ = GyroCalibrationPhase::Failed;
    message_ = message;
}

void GyroCalibrationRun::Add(const std::array<double, 3>& raw, const std::array<double, 3>& bias, double seconds,
                             GyroCalibration& calibration) {
    if (phase_ != GyroCalibrationPhase::Running || seconds <= 0) return;
    seconds_ += seconds;
    if (kind_ == GyroCalibrationKind::Turn) {
        for (int i = 0; i < 3; ++i) sum_[i] += (raw[i] - bias[i]) * seconds;
        return;
    }
    for (int i = 0; i < 3; ++i) {
        sum_[i] += raw[i] * seconds;
        low_[i] = sampled_ ? std::min(low_[i], raw[i]) : raw[i];
        high_[i] = sampled_ ? std::max(high_[i], raw[i]) : raw[i];
        if (high_[i] - low_[i] > kStillSpreadCounts) {
            Fail("The controller moved. Lay it on a table and try again.");
            return;
        }
    }
    sampled_ = true;
    if (seconds_ >= kStillCalibrationSeconds) {
        std::array<double, 3> drift{};
        for (int i = 0; i < 3; ++i) drift[i] = sum_[i] / seconds_;
        const double scale = calibration.countsPerDps > 0 ? calibration.countsPerDps : kDefaultGyroCountsPerDps;
        if (Length(drift) / scale > kMaxDriftDps) {
            Fail("The controller is turning. Lay it on a table and try again.");
            return;
        }
        calibration.bias = drift;
        calibration.hasBias = true;
        phase_ = GyroCalibrationPhase::Done;
    }
}

bool GyroCalibrationRun::FinishTurn(GyroCalibration& calibration) {
    if (kind_ != GyroCalibrationKind::Turn || phase_ != GyroCalibrationPhase::Running) return false;
    const double counts = Length(sum_);  // counts x seconds = counts per dps x degrees
    const double scale = counts / 360.0;
    const double inForce = calibration.countsPerDps > 0 ? calibration.countsPerDps : kDefaultGyroCountsPerDps;
    if (seconds_ < kMinTurnSeconds || counts / inForce < 360.0 * kMinTurnShare) {
        Fail("Turn the controller one full turn, then press Finish.");
    } else if (scale < kMinGyroCountsPerDps || scale > kMaxGyroCountsPerDps) {
        Fail("That turn does not look like one full turn. Try again, turning steadily.");
    } else {
        calibration.countsPerDps = scale;
        phase_ = GyroCalibrationPhase::Done;
    }
    return true;
}

double GyroCalibrationRun::Degrees(double countsPerDps) const {
    return kind_ == GyroCalibrationKind::Turn && countsPerDps > 0 ? Length(sum_) / countsPerDps : 0;
}

double GyroCalibrationRun::Progress(double countsPerDps) const {
    if (phase_ == GyroCalibrationPhase::Done) return 1;
    if (kind_ == GyroCalibrationKind::Still) return std::min(1.0, seconds_ / kStillCalibrationSeconds);
    if (kind_ == GyroCalibrationKind::Turn) return std::min(1.0, Degrees(countsPerDps) / 360.0);
    return 0;
}

}  // namespace joycon::webgui
