// The gyro mouse through the real runtime into the recording sink: reports carry a motion time
// stamp and arrive every 15 ms on a clock the test drives, and the pointer-dispatch thread sends
// what the gyro adds.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "mapping/mapper_runtime.h"
#include "output/recording_output_sink.h"
#include "runtime_test_support.h"

namespace joycon::webgui {
namespace {

using namespace std::chrono_literals;
using testing::BuildReport;
using testing::InputEvent;
using testing::ReportFields;
using testing::SideEvent;
using transport::ControllerEventType;
using transport::JoyConSide;

constexpr std::uint64_t kAddress = 0x98B6E9112202;
constexpr double kCountsPerDps = kDefaultGyroCountsPerDps;
constexpr std::int64_t kStepNs = 15'000'000;
constexpr std::uint16_t kStepTicks = 150;  // a 10 kHz motion clock
constexpr std::uint32_t kButtonZR = 0x8000;
constexpr std::int16_t kOneG = 4096;

struct Motion {
    double dps[3] = {0, 0, 0};               // about the gyroscope's axes
    std::int16_t accel[3] = {0, 0, kOneG};  // lying flat
    std::uint32_t buttons = 0;
    double driftCounts[3] = {0, 0, 0};      // added to the gyroscope's reading
};

class GyroTest : public ::testing::Test {
protected:
    GyroTest() {
        RuntimeTiming timing;
        timing.clock = [this] { return nowNs_.load(); };
        timing.dispatchIdleWait = 3600s;  // a remainder is never dropped in the middle of a measurement
        runtime_ = std::make_unique<MapperRuntime>(nullptr, sink_, transport::Timing{}, timing);
        AppConfig config = BuiltinDefaultConfig();
        config.rightMouse.enabled = false;  // the optical sensor stays out of the way
        config_ = config;
        runtime_->ApplyConfig(config_);
        auto event = SideEvent(ControllerEventType::Connected, JoyConSide::Right);
        event.address = kAddress;
        runtime_->HandleEvent(event);
    }

    GyroConfig& Gyro() { return config_.rightGyro; }
    void Apply() { runtime_->ApplyConfig(config_); }

    // Sends `count` reports, one every 15 ms, and returns the pointer motion they caused.
    std::pair<double, double> Run(const Motion& motion, int count) {
        const auto before = Settled();
        for (int i = 0; i < count; ++i) Send(motion);
        const auto after = Settled();
        return {static_cast<double>(after.first - before.first), static_cast<double>(after.second - before.second)};
    }

    void Send(const Motion& motion, std::int64_t stepNs = kStepNs, std::uint16_t stepTicks = kStepTicks) {
        nowNs_ += stepNs;
        stamp_ = static_cast<std::uint16_t>(stamp_ + stepTicks);
        SendAgain(motion);
    }

    // The same stamp and clock as the previous report.
    void SendAgain(const Motion& motion) {
        ReportFields fields;
        fields.buttons = motion.buttons;
        fields.accelX = motion.accel[0];
        fields.accelY = motion.accel[1];
        fields.accelZ = motion.accel[2];
        fields.gyroX = Counts(motion, 0);
        fields.gyroY = Counts(motion, 1);
        fields.gyroZ = Counts(motion, 2);
        fields.motionStamp = stamp_;
        runtime_->HandleEvent(InputEvent(BuildReport(fields), JoyConSide::Right));
    }

    // Total motion once the dispatch thread has sent what there is to send.
    std::pair<std::int64_t, std::int64_t> Settled() {
        runtime_->WaitForPointerSent();
        return sink_->TotalMotion();
    }

    double TotalX() { return static_cast<double>(Settled().first); }

    GyroView View() { return runtime_->Snapshot().right.gyro; }

    std::unique_ptr<MapperRuntime> runtime_;
    std::shared_ptr<RecordingOutputSink> sink_ = std::make_shared<RecordingOutputSink>();
    AppConfig config_;

private:
    static std::int16_t Counts(const Motion& motion, int axis) {
        return static_cast<std::int16_t>(std::lround(motion.dps[axis] * kCountsPerDps + motion.driftCounts[axis]));
    }

    std::atomic<std::int64_t> nowNs_{1'000'000'000};
    std::uint16_t stamp_ = 1000;
};

Motion TurnAboutZ(double dps) {
    Motion motion;
    motion.dps[2] = dps;
    return motion;
}

// 40 reports after the first cover 0.6 s.
constexpr int kReports = 41;
constexpr double kSeconds = (kReports - 1) * 0.015;

TEST_F(GyroTest, SteadyTurnMovesBySensitivityCurveAndTightening) {
    struct Case {
        const char* what;
        double dps;
        double sensitivity;
        double minSpeed, maxSpeed, minSensitivity, maxSensitivity;
        double tightening;
        double pixelsPerDegree;  // expected, with tightening's share included
    };
    const Case cases[] = {
        {"sensitivity 4", 60, 4, 0, 0, 0, 0, 0, 4},
        {"sensitivity 12.5", 60, 12.5, 0, 0, 0, 0, 0, 12.5},
        {"curve, below the lower speed", 5, 0, 10, 50, 2, 6, 0, 2},
        {"curve, half way", 30, 0, 10, 50, 2, 6, 0, 4},
        {"curve, a quarter of the way", 20, 0, 10, 50, 2, 6, 0, 3},
        {"curve, above the upper speed", 80, 0, 10, 50, 2, 6, 0, 6},
        {"tightening, above the threshold", 40, 10, 0, 0, 0, 0, 20, 10},
        {"tightening, half the threshold", 10, 10, 0, 0, 0, 0, 20, 10 * 0.5},
        {"tightening, a quarter", 5, 10, 0, 0, 0, 0, 20, 10 * 0.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Gyro() = GyroConfig{};
        Gyro().enabled = true;
        if (c.sensitivity > 0) Gyro().sensitivity = c.sensitivity;
        Gyro().minSpeed = c.minSpeed;
        Gyro().maxSpeed = c.maxSpeed;
        Gyro().minSensitivity = c.minSensitivity;
        Gyro().maxSensitivity = c.maxSensitivity;
        Gyro().tightening = c.tightening;
        Apply();
        Run(Motion{}, 2);  // a still first report, so that the turn below starts on a known step
        const auto [dx, dy] = Run(TurnAboutZ(c.dps), kReports - 1);
        // A counter-clockwise turn seen from above (positive about the upward axis) goes left.
        const double expected = -c.dps * kSeconds * c.pixelsPerDegree;
        EXPECT_NEAR(dx, expected, 1.0 + std::abs(expected) * 0.01);
        EXPECT_NEAR(dy, 0, 1.0);
    }
}

// Tipping the front up (a positive rate about the vertical axis) moves the pointer up, by
// sensitivity x degrees; invertVertical flips it, and nothing leaks sideways.
TEST_F(GyroTest, PitchMovesThePointerVerticallyBySensitivityAndInvertFlipsIt) {
    struct Case {
        double dps;
        bool invert;
        double sign;  // of the pointer's vertical motion (screen y grows downwards)
    };
    const Case cases[] = {{40, false, -1}, {-40, false, 1}, {40, true, 1}, {-25, true, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dps) + (c.invert ? " inverted" : ""));
        Gyro() = GyroConfig{};
        Gyro().enabled = true;
        Gyro().sensitivity = 8;
        Gyro().invertVertical = c.invert;
        Apply();
        Run(Motion{}, 2);
        Motion pitch;
        pitch.dps[Gyro().verticalAxis] = c.dps;
        const auto [dx, dy] = Run(pitch, kReports - 1);
        const double expected = c.sign * std::abs(c.dps) * kSeconds * 8;
        EXPECT_NEAR(dy, expected, 1.0 + std::abs(expected) * 0.01);
        EXPECT_NEAR(dx, 0, 1.0);
    }
}

// Aiming that stops and starts again begins from rest: a still controller moves nothing, however
// much it turned during the last run (smoothing keeps a window of recent motion).
TEST_F(GyroTest, ReEngagingWhileStillMovesNothing) {
    Gyro().enabled = true;
    Gyro().activation = GyroActivation::Hold;
    Gyro().smoothing = 100;
    config_.rightMapping["ZR"] = "gyro_hold";
    Apply();
    // Slow enough to pass through the smoothing window, so that the window holds motion.
    Motion held = TurnAboutZ(-40);
    held.buttons = kButtonZR;
    EXPECT_GT(Run(held, 10).first, 0);
    Run(Motion{}, 1);  // released for a moment, shorter than the smoothing window
    Motion still;
    still.buttons = kButtonZR;
    EXPECT_EQ(Run(still, 10), std::make_pair(0.0, 0.0));
}

TEST_F(GyroTest, RealWorldCalibrationScalesTheSensitivity) {
    Gyro().enabled = true;
    Gyro().sensitivity = 1;              // one in-game degree per degree of turn
    Gyro().realWorldCalibration = 20.5;  // the game's mouse counts per degree
    Apply();
    Run(Motion{}, 2);
    EXPECT_NEAR(Run(TurnAboutZ(-45), kReports - 1).first, 45 * kSeconds * 20.5, 2.0);
}

TEST_F(GyroTest, NothingMovesWhileDisabledOrSwitchedOff) {
    Apply();  // the default: disabled
    EXPECT_EQ(Run(TurnAboutZ(200), 30), std::make_pair(0.0, 0.0));
    EXPECT_FALSE(View().active);

    Gyro().enabled = true;
    Gyro().activation = GyroActivation::Hold;
    config_.rightMapping["ZR"] = "gyro_hold";
    Apply();
    EXPECT_EQ(Run(TurnAboutZ(200), 30), std::make_pair(0.0, 0.0));
}

TEST_F(GyroTest, HoldAimsWhileHeldAndToggleFlipsOnEachPress) {
    Gyro().enabled = true;
    Gyro().activation = GyroActivation::Hold;
    config_.rightMapping["ZR"] = "gyro_hold";
    Apply();
    Motion held = TurnAboutZ(-100);
    held.buttons = kButtonZR;
    EXPECT_GT(Run(held, 20).first, 100);
    EXPECT_TRUE(View().active);
    EXPECT_EQ(Run(TurnAboutZ(-100), 20).first, 0);  // released
    EXPECT_FALSE(View().active);
    EXPECT_TRUE(sink_->CallsWithoutMoves().empty());  // the hold presses nothing else

    Gyro().activation = GyroActivation::Toggle;
    config_.rightMapping["ZR"] = "gyro_toggle";
    Apply();
    EXPECT_EQ(Run(TurnAboutZ(-100), 10).first, 0);
    Run(held, 1);                                       // press: on
    EXPECT_GT(Run(TurnAboutZ(-100), 20).first, 100);    // stays on after the release
    Run(held, 1);                                       // press again: off
    Run(TurnAboutZ(-100), 1);
    EXPECT_EQ(Run(TurnAboutZ(-100), 20).first, 0);
}

TEST_F(GyroTest, SmoothingSoftensSlowMotionButNotAFlick) {
    Gyro().enabled = true;
    Gyro().sensitivity = 10;
    Gyro().smoothing = 100;  // fully smoothed below 50 degrees per second, untouched from 100
    Gyro().smoothingWindowMs = 45;
    Apply();

    Run(Motion{}, 10);
    // One report of a flick: all of it at once.
    EXPECT_NEAR(Run(TurnAboutZ(-400), 1).first, 400 * 0.015 * 10, 1.0);

    Run(Motion{}, 10);
    // One slow report: averaged with the two still ones before it in the 45 ms window.
    EXPECT_NEAR(Run(TurnAboutZ(-30), 1).first, 30 * 0.015 * 10 / 3, 1.0);
    // A steady slow turn still arrives in full.
    EXPECT_NEAR(Run(TurnAboutZ(-30), 40).first, 30 * 0.015 * 10 * (40 - 1.0 / 3), 1.5);
}

TEST_F(GyroTest, PlayerSpaceTurnsTheSameHeldUprightOrTilted) {
    Gyro().enabled = true;
    Apply();
    // The controller turns about the true vertical at 90 degrees per second. Tilted 45 degrees
    // about its X axis, gravity and the turn both lie between its Y and Z axes.
    const double c = std::sqrt(0.5);
    Motion upright = TurnAboutZ(90);
    Motion tilted;
    tilted.dps[1] = 90 * c;
    tilted.dps[2] = 90 * c;
    tilted.accel[1] = static_cast<std::int16_t>(kOneG * c);
    tilted.accel[2] = static_cast<std::int16_t>(kOneG * c);

    Run(Motion{}, 2);
    const double uprightDx = Run(upright, 40).first;
    Run(tilted, 10);  // the gravity estimate follows the new posture
    const double tiltedDx = Run(tilted, 40).first;
    EXPECT_NEAR(uprightDx, -90 * 0.6 * 10, 2);
    EXPECT_NEAR(tiltedDx, uprightDx, 2);

    Gyro().space = GyroSpace::Local;
    Gyro().horizontalAxis = 2;
    Apply();
    EXPECT_NEAR(Run(tilted, 40).first, uprightDx * c, 2);  // local space sees only the Z share
}

TEST_F(GyroTest, DroppedRepeatedAndLateReportsDoNotJump) {
    Gyro().enabled = true;
    Apply();
    const Motion turn = TurnAboutZ(-100);
    Run(Motion{}, 40);  // long enough for the clock to learn the stamp's tick
    const double steady = Run(turn, 10).first;
    EXPECT_NEAR(steady, 100 * 0.15 * 10, 1.0);

    // Two reports lost: the next one covers the 45 ms the controller really turned.
    double start = TotalX();
    Send(turn, 3 * kStepNs, 3 * kStepTicks);
    Run(turn, 9);
    EXPECT_NEAR(TotalX() - start, 100 * (0.045 + 0.135) * 10, 1.0);

    // A repeated report adds nothing.
    start = TotalX();
    Send(turn);
    SendAgain(turn);
    SendAgain(turn);
    Run(turn, 9);
    EXPECT_NEAR(TotalX() - start, 100 * 0.15 * 10, 1.0);

    // After a pause of two seconds the first report covers no more than the longest step.
    start = TotalX();
    Send(turn, 2'000'000'000, 20000);
    Run(turn, 9);
    EXPECT_NEAR(TotalX() - start, 100 * (MotionClock::kMaxStepSeconds + 0.135) * 10, 1.0);
}

TEST_F(GyroTest, StillCalibrationRemovesADriftAndIsRecordedForTheController) {
    std::uint64_t recordedAddress = 0;
    GyroCalibration recorded;
    GyroCalibrationPhase shownWhileStoring = GyroCalibrationPhase::Idle;
    std::string saveError;
    runtime_->SetGyroCalibrationRecorder([&](std::uint64_t address, const GyroCalibration& calibration) {
        recordedAddress = address;
        recorded = calibration;
        shownWhileStoring = View().calibrationPhase;
        return saveError;
    });
    Gyro().enabled = true;
    Apply();
    Motion drifting;
    drifting.driftCounts[2] = 60;  // about 3.7 degrees per second: too fast to be taken for rest
    Run(drifting, 2);
    EXPECT_LT(Run(drifting, 40).first, -15);  // the pointer wanders

    EXPECT_EQ(runtime_->CalibrateGyro(JoyConSide::Right, GyroCalibrationKind::Still, GyroCalibrationCommand::Start), "");
    Run(drifting, 100);
    EXPECT_EQ(View().calibrationPhase, GyroCalibrationPhase::Running);
    EXPECT_NEAR(View().calibrationProgress, 100 * 0.015 / kStillCalibrationSeconds, 0.02);
    Run(drifting, 110);
    EXPECT_EQ(View().calibrationPhase, GyroCalibrationPhase::Done);
    EXPECT_EQ(shownWhileStoring, GyroCalibrationPhase::Running) << "done only once stored";
    EXPECT_EQ(View().calibrationMessage, "");
    EXPECT_TRUE(View().biasCalibrated);
    EXPECT_EQ(recordedAddress, kAddress);
    EXPECT_TRUE(recorded.hasBias);
    EXPECT_NEAR(recorded.bias[2], 60, 0.5);
    EXPECT_EQ(runtime_->GetConfig().gyroCalibrations.at(kAddress), recorded);

    EXPECT_NEAR(Run(drifting, 40).first, 0, 1.0);
    // The drift is now taken out of every reading: a turn without it reads as that much faster.
    EXPECT_NEAR(Run(TurnAboutZ(-50), 40).first, (50 + 60 / kCountsPerDps) * 0.6 * 10, 2.0);

    // A result that could not be stored says so with the run's end.
    saveError = "disk full";
    EXPECT_EQ(runtime_->CalibrateGyro(JoyConSide::Right, GyroCalibrationKind::Still, GyroCalibrationCommand::Start), "");
    Run(Motion{}, 210);
    EXPECT_EQ(View().calibrationPhase, GyroCalibrationPhase::Done);
    EXPECT_EQ(View().calibrationMessage, "It was not saved: disk full");
    EXPECT_EQ(runtime_->CalibrateGyro(JoyConSide::Right, GyroCalibrationKind::Still, GyroCalibrationCommand::Start), "");
    EXPECT_EQ(View().calibrationMessage, "");
}

TEST_F(GyroTest, SmallDriftIsCorrectedWhileTheControllerRests) {
    Gyro().enabled = true;
    Apply();
    Motion drifting;
    drifting.driftCounts[0] = 20;  // about 1.2 degrees per second on X
    drifting.driftCounts[2] = -15;
    Run(drifting, 2);
    const double early = std::abs(Run(drifting, 40).first);
    Run(drifting, 600);  // nine seconds at rest
    EXPECT_TRUE(View().atRest);
    EXPECT_GT(early, 3);
    EXPECT_NEAR(Run(drifting, 40).first, 0, 1.0);
}

TEST_F(GyroTest, StillCalibrationFailsWhenTheControllerMovesOrTurnsSteadily) {
    Gyro().enabled = true;
    Apply();
    Run(Motion{}, 2);
    EXPECT_EQ(runtime_->CalibrateGyro(JoyConSide::Right, GyroCalibrationKind::Still, GyroCalibrationCommand::Start), "");
    Run(Motion{}, 50);
    Run(TurnAboutZ(30), 5);
    EXPECT_EQ(View().calibrationPhase, GyroCalibrationPhase::Failed);
    EXPECT_NE(View().calibrationMessage, "");

    // A steady turn has no spread: only its size tells it from a drift.
    EXPECT_EQ(runtime_->CalibrateGyro(JoyConSide::Right, GyroCalibrationKind::Still, GyroCalibrationCommand::Start), "");
    Run(TurnAboutZ(90), 210);
    EXPECT_EQ(View().calibrationPhase, GyroCalibrationPhase::Failed);
    EXPECT_NE(View().calibrationMessage, "");
    EXPECT_FALSE(View().biasCalibrated);
}

TEST_F(GyroTest, TurnCalibrationMeasuresTheScaleAndIsNotAimed) {
    Gyro().enabled = true;
    Apply();
    EXPECT_EQ(runtime_->CalibrateGyro(JoyConSide::Right, GyroCalibrationKind::Turn, GyroCalibrationCommand::Finish),
              "No turn calibration is running.");
    Run(Motion{}, 2);

    // This controller gives 20 counts per degree per second, not the assumed 16.4.
    Motion turn;
    turn.driftCounts[1] = 180 * 20;  // 180 degrees per second about Y
    EXPECT_EQ(runtime_->CalibrateGyro(JoyConSide::Right, GyroCalibrationKind::Turn, GyroCalibrationCommand::Start), "");
    EXPECT_EQ(Run(turn, 133), std::make_pair(0.0, 0.0));  // 1.995 s: the calibration does not move the pointer
    EXPECT_NEAR(View().calibrationDegrees, 180 * 1.995 * 20 / kCountsPerDps, 1.0);
    EXPECT_EQ(runtime_->CalibrateGyro(JoyConSide::Right, GyroCalibrationKind::Turn, GyroCalibrationCommand::Finish), "");
    EXPECT_EQ(View().calibrationPhase, GyroCalibrationPhase::Done);
    EXPECT_TRUE(View().scaleCalibrated);
    EXPECT_NEAR(View().countsPerDps, 20 * 1.995 * 180 / 360, 0.05);

    // Too little turned: refused, the scale stays.
    EXPECT_EQ(runtime_->CalibrateGyro(JoyConSide::Right, GyroCalibrationKind::Turn, GyroCalibrationCommand::Start), "");
    Run(turn, 10);
    EXPECT_NE(runtime_->CalibrateGyro(JoyConSide::Right, GyroCalibrationKind::Turn, GyroCalibrationCommand::Finish), "");
    EXPECT_NEAR(View().countsPerDps, 20 * 1.995 * 180 / 360, 0.05);
}

TEST_F(GyroTest, CalibrationsFollowTheControllerAddress) {
    AppConfig config = config_;
    GyroCalibration stored;
    stored.countsPerDps = 32.8;  // twice the assumed scale: the same counts are half the turn
    config.gyroCalibrations[kAddress] = stored;
    config.gyroCalibrations[kAddress + 7] = GyroCalibration{true, {0, 0, 500}, 0};
    config.rightGyro.enabled = true;
    runtime_->ApplyConfig(config);
    Run(Motion{}, 2);
    EXPECT_NEAR(Run(TurnAboutZ(-60), 40).first, 30 * 0.6 * 10, 1.5);  // counts of 60 at 16.4 are 30 at 32.8

    EXPECT_EQ(runtime_->CalibrateGyro(JoyConSide::Left, GyroCalibrationKind::Still, GyroCalibrationCommand::Start),
              "Controller is not connected.");
}

}  // namespace
}  // namespace joycon::webgui
