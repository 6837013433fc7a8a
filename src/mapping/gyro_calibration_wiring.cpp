/*
 * Links gyro calibration runs to the calibrations stored per controller address, and works out
 * whether the gyro is on. A finished turn is adopted by its side and returned to the caller with
 * the address; saving is a separate step through a replaceable recorder. Only the recorder is
 * guarded by a lock here; the functions working on SideContext take none.
 */
#include "mapping/gyro_calibration_wiring.h"

#include <utility>

namespace joycon::webgui {

void AdoptGyroCalibration(SideContext& side, const GyroCalibrations& stored) {
    if (side.controllerAddress == 0) return;
    const auto found = stored.find(side.controllerAddress);
    // A controller without an entry gets the defaults, so the previous controller's values do not
    // carry over.
    const GyroCalibration calibration = found == stored.end() ? GyroCalibration{} : found->second;
    if (!(calibration == side.gyro.stored)) side.gyro.Adopt(calibration);
}

bool GyroSwitchedOn(const GyroConfig& config, const std::array<SideContext, 2>& sides) {
    switch (config.activation) {
        case GyroActivation::Always: return true;
        case GyroActivation::Hold: return sides[0].gyroHolds + sides[1].gyroHolds > 0;
        // Either side's toggle flips the result: one on gives on, both on give off.
        case GyroActivation::Toggle: return sides[0].gyroToggled != sides[1].gyroToggled;
    }
    return false;
}

GyroCommandOutcome RunGyroCalibrationCommand(SideContext& side, GyroCalibrationKind kind,
                                             GyroCalibrationCommand command) {
    GyroCalibrationRun& run = side.gyro.run;
    switch (command) {
        case GyroCalibrationCommand::Start:
            run.Start(kind);
            side.gyroSaveWarning.clear();
            return {};
        case GyroCalibrationCommand::Cancel:
            // Cancelling one kind leaves a run of the other kind going.
            if (run.Kind() == kind) run.Cancel();
            return {};
        case GyroCalibrationCommand::Finish:
            if (kind != GyroCalibrationKind::Turn) return {"Only a turn calibration is finished by hand.", {}};
            if (!run.FinishTurn(side.gyro.stored)) return {"No turn calibration is running.", {}};
            // FinishTurn also returns true for a run it has just failed, so the phase tells
            // success from failure.
            if (run.Phase() != GyroCalibrationPhase::Done) return {run.Message(), {}};
            side.gyro.Adopt(side.gyro.stored);
            if (side.controllerAddress == 0) return {};
            return {{}, FinishedGyroCalibration{side.controllerAddress, side.gyro.stored}};
    }
    return {};
}

void GyroCalibrationRecording::SetRecorder(Recorder recorder) {
    {
        std::lock_guard lock(mutex_);
        std::swap(recorder_, recorder);
    }
    // The old recorder is destroyed here, outside the lock, in case it holds something heavy.
}

std::string GyroCalibrationRecording::Record(const FinishedGyroCalibration& finished) {
    Recorder recorder;
    {
        std::lock_guard lock(mutex_);
        // The copy lets the recorder run without the lock, so a slow save does not block
        // SetRecorder; a recorder replaced meanwhile still completes its call.
        recorder = recorder_;
    }
    return recorder ? recorder(finished.address, finished.calibration) : std::string();
}

}  // namespace joycon::webgui
