#pragma once
// How the runtime runs the gyro calibrations of its sides: commands from the page, the stored
// calibration a connected controller takes, and the recorder that stores a finished one where the
// configuration is kept. The functions on a side run under the runtime's state lock.

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "config/gyro_config.h"
#include "mapping/gyro_calibration.h"
#include "mapping/side_context.h"

namespace joycon::webgui {

struct FinishedGyroCalibration {
    std::uint64_t address;
    GyroCalibration calibration;
};

// The stored calibration of the side's controller, put in force when it differs.
void AdoptGyroCalibration(SideContext& side, const GyroCalibrations& stored);

// Either controller's buttons switch the gyro of both: one hand aims, the other may hold.
bool GyroSwitchedOn(const GyroConfig& config, const std::array<SideContext, 2>& sides);

struct GyroCommandOutcome {
    std::string refusal;  // an English sentence; empty when done
    std::optional<FinishedGyroCalibration> finished;  // a turn finished by hand, to be stored
};

// Starts, finishes (a turn) or cancels a calibration of a connected side.
GyroCommandOutcome RunGyroCalibrationCommand(SideContext& side, GyroCalibrationKind kind,
                                             GyroCalibrationCommand command);

class GyroCalibrationRecording {
public:
    // Records a controller's new calibration; returns the save error, or nothing.
    using Recorder = std::function<std::string(std::uint64_t address, const GyroCalibration&)>;

    void SetRecorder(Recorder recorder);
    // Called without the runtime's locks: the recorder saves the configuration.
    std::string Record(const FinishedGyroCalibration& finished);

private:
    std::mutex mutex_;
    Recorder recorder_;
};

}  // namespace joycon::webgui
