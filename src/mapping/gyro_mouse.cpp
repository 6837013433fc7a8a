#include "mapping/gyro_mouse.h"

#include <algorithm>
#include <cmath>

namespace joycon::webgui {
namespace {

using Vector = std::array<double, 3>;

constexpr std::size_t kStampOffset = 42;
constexpr double kGravitySeconds = 0.05;     // low-pass time constant of the gravity estimate
constexpr double kRestMeanSeconds = 0.2;
constexpr double kRestNoiseCounts = 12;      // a resting sensor's readings stay this close to their mean
constexpr double kRestMaxDps = 2;            // faster than this is a turn, however steady
constexpr double kRestGTolerance = 0.1;      // at rest the accelerometer reads 1 g within this share
constexpr double kRestAfterSeconds = 1.0;
constexpr double kBiasSeconds = 2.0;         // time constant of the drift correction at rest

double Dot(const Vector& a, const Vector& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double Length(const Vector& v) { return std::sqrt(Dot(v, v)); }

void Follow(Vector& value, const Vector& target, double share) {
    for (int i = 0; i < 3; ++i) value[i] += (target[i] - value[i]) * share;
}

void TrackRest(GyroState& state, const GyroSample& sample, double seconds) {
    if (!state.hasRestMean) {
        state.restMean = sample.gyro;
        state.hasRestMean = true;
    }
    double deviation = 0;
    for (int i = 0; i < 3; ++i) deviation = std::max(deviation, std::abs(sample.gyro[i] - state.restMean[i]));
    Follow(state.restMean, sample.gyro, std::min(1.0, seconds / kRestMeanSeconds));

    Vector drift{};
    for (int i = 0; i < 3; ++i) drift[i] = state.restMean[i] - state.bias[i];
    const double g = Length(sample.accel) / kAccelCountsPerG;
    const bool quiet = deviation < kRestNoiseCounts && Length(drift) / state.countsPerDps < kRestMaxDps &&
                       std::abs(g - 1) < kRestGTolerance;
    state.stillSeconds = quiet ? state.stillSeconds + seconds : 0;
    state.atRest = state.stillSeconds >= kRestAfterSeconds;
    if (state.atRest) Follow(state.bias, state.restMean, std::min(1.0, seconds / kBiasSeconds));
}

// Below half the threshold the motion is averaged over the window; from the threshold up it passes
// unchanged, so a flick is never delayed; in between it is split between the two. Only the
// smoothed share enters the window, so a flick leaves no echo behind.
void Smooth(GyroState& state, const GyroConfig& config, double seconds, double& h, double& v) {
    if (config.smoothing <= 0 || config.smoothingWindowMs <= 0) return;
    const double half = config.smoothing / 2;
    const double direct = std::clamp((std::hypot(h, v) - half) / half, 0.0, 1.0);
    state.recent[state.recentNext] = {h * (1 - direct), v * (1 - direct), seconds};
    state.recentNext = (state.recentNext + 1) % state.recent.size();

    const double window = config.smoothingWindowMs / 1000.0;
    double covered = 0;
    double sumH = 0;
    double sumV = 0;
    for (std::size_t n = 1; n <= state.recent.size() && covered < window; ++n) {
        const auto& entry = state.recent[(state.recentNext + state.recent.size() - n) % state.recent.size()];
        if (entry.seconds <= 0) break;
        const double take = std::min(entry.seconds, window - covered);
        sumH += entry.h * take;
        sumV += entry.v * take;
        covered += take;
    }
    // A window not yet filled counts its missing time as still.
    const double span = std::max(covered, window);
    h = h * direct + sumH / span;
    v = v * direct + sumV / span;
}

}  // namespace

GyroSample ReadGyroSample(const DecodedReport& report, std::span<const std::uint8_t> bytes) {
    GyroSample sample;
    sample.gyro = {double(report.gyroX), double(report.gyroY), double(report.gyroZ)};
    sample.accel = {double(report.accelX), double(report.accelY), double(report.accelZ)};
    if (bytes.size() >= kStampOffset + 2) {
        sample.stamp = static_cast<std::uint16_t>(bytes[kStampOffset] | bytes[kStampOffset + 1] << 8);
    }
    return sample;
}

void GyroState::Adopt(const GyroCalibration& calibration) {
    stored = calibration;
    bias = calibration.hasBias ? calibration.bias : Vector{};
    countsPerDps = calibration.countsPerDps > 0 ? calibration.countsPerDps : kDefaultGyroCountsPerDps;
}

void GyroState::ResetMotion() {
    clock.Reset();
    hasGravity = false;
    hasRestMean = false;
    stillSeconds = 0;
    atRest = false;
    active = false;
    rateDps = {};
    recent = {};
    recentNext = 0;
    run.Cancel();
}

double GyroPixelsPerDegree(const GyroConfig& config, double speedDps) {
    double sensitivity = config.sensitivity;
    if (config.maxSpeed > config.minSpeed && config.minSensitivity > 0 && config.maxSensitivity > 0) {
        const double t = std::clamp((speedDps - config.minSpeed) / (config.maxSpeed - config.minSpeed), 0.0, 1.0);
        sensitivity = config.minSensitivity + (config.maxSensitivity - config.minSensitivity) * t;
    }
    return config.realWorldCalibration > 0 ? sensitivity * config.realWorldCalibration : sensitivity;
}

GyroUpdate UpdateGyroMouse(GyroState& state, const GyroConfig& config, bool switchedOn, const GyroSample& sample,
                           std::int64_t nowNs, double& pendingDx, double& pendingDy) {
    GyroUpdate update;
    const double seconds = state.clock.Step(sample.stamp, nowNs);
    if (!state.hasGravity) {
        state.gravity = sample.accel;
        state.hasGravity = true;
    } else {
        Follow(state.gravity, sample.accel, std::min(1.0, seconds / kGravitySeconds));
    }
    if (seconds <= 0) return update;  // the first sample, or the same one again

    TrackRest(state, sample, seconds);
    Vector rate{};
    for (int i = 0; i < 3; ++i) rate[i] = (sample.gyro[i] - state.bias[i]) / state.countsPerDps;
    state.rateDps = rate;

    if (state.run.Phase() == GyroCalibrationPhase::Running) {
        state.run.Add(sample.gyro, state.bias, seconds, state.stored);
        if (state.run.Phase() == GyroCalibrationPhase::Done && state.run.Kind() == GyroCalibrationKind::Still) {
            state.Adopt(state.stored);
            update.calibrated = true;
        }
    }

    // A calibration turn must not spin the pointer.
    const bool wasActive = state.active;
    state.active = config.enabled && switchedOn && state.run.Phase() != GyroCalibrationPhase::Running;
    if (!state.active) {
        if (wasActive) state.recent = {};  // the next run of aiming starts without old motion
        return update;
    }

    // Turning right (clockwise seen from above) is a negative rate about the upward axis.
    double h = -rate[static_cast<std::size_t>(config.horizontalAxis)];
    double v = -rate[static_cast<std::size_t>(config.verticalAxis)];
    const double g = Length(state.gravity);
    if (config.space == GyroSpace::Player && g > kAccelCountsPerG / 2) {
        // The rate about the true vertical, whichever way the controller is held: yaw and roll alike.
        const Vector up{state.gravity[0] / g, state.gravity[1] / g, state.gravity[2] / g};
        h = -Dot(rate, up);
    }
    if (config.invertHorizontal) h = -h;
    if (config.invertVertical) v = -v;

    const double speed = std::hypot(h, v);
    Smooth(state, config, seconds, h, v);
    if (config.tightening > 0) {
        const double smoothedSpeed = std::hypot(h, v);
        if (smoothedSpeed < config.tightening) {
            const double scale = smoothedSpeed / config.tightening;
            h *= scale;
            v *= scale;
        }
    }
    const double pixels = GyroPixelsPerDegree(config, speed) * seconds;
    const double dx = h * pixels;
    const double dy = v * pixels;
    if (dx == 0 && dy == 0) return update;
    pendingDx += dx;
    pendingDy += dy;
    update.moved = true;
    return update;
}

}  // namespace joycon::webgui
