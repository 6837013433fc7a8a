#pragma once
// A consistent copy of the runtime's state, taken under its lock; the state document is built from it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_config.h"
#include "mapping/input_report.h"
#include "mapping/optical_mouse.h"
#include "mapping/side_context.h"
#include "transport/controller_events.h"

namespace joycon::webgui {

struct GyroView {
    bool active = false;
    bool atRest = false;
    bool biasCalibrated = false;
    bool scaleCalibrated = false;
    double countsPerDps = kDefaultGyroCountsPerDps;
    std::array<double, 3> rateDps{};
    GyroCalibrationKind calibrationKind = GyroCalibrationKind::None;
    GyroCalibrationPhase calibrationPhase = GyroCalibrationPhase::Idle;
    double calibrationProgress = 0;
    double calibrationDegrees = 0;
    std::string calibrationMessage;
};

struct SideState {
    transport::JoyConSide side = transport::JoyConSide::Left;
    SideStatus status = SideStatus::Disconnected;
    std::string error;        // last connection failure; empty when none
    std::string deviceName;   // UTF-8; empty when not connected
    std::uint64_t packetCount = 0;
    double averageIntervalMs = 0;  // 0 until two reports have been accepted
    double rateHz = 0;             // 1000 / averageIntervalMs, 0 when that is 0
    std::uint32_t buttonBits = 0;  // the side's own button word of report
    DecodedReport report;          // latest accepted report (default record when none)
    std::optional<int> batteryLevel;  // the connection's steady level (BatteryGauge); none before a voltage
    std::vector<std::uint8_t> rawBytes;  // latest accepted report, at most its first 128 bytes
    GyroView gyro;
};

struct MouseStats {
    std::uint64_t movedPackets = 0;
    std::uint64_t injectedMoves = 0;
    std::uint64_t gatedPackets = 0;
    double averageDispatchUs = 0;  // 0 while nothing has been dispatched
    double maxDispatchUs = 0;
    std::uint16_t lastDistance = 0xFFFF;
    std::uint16_t minDistance = 0xFFFF;
    std::uint16_t maxDistance = 0;
};

struct Notice {
    std::uint64_t id = 0;  // 0 until the first notice, then one more per notice
    std::string code;      // e.g. "duplicateSameSide"; empty until the first notice
    transport::JoyConSide side = transport::JoyConSide::Left;
    std::uint16_t port = 0;  // "portSwitchFailed": the port that could not be used
    std::string reason;      // "portSwitchFailed": why, in English
};

struct RuntimeSnapshot {
    AppConfig config;
    SideState left;
    SideState right;
    MouseStats mouseStats;
    std::uint64_t hostAddress = 0;  // this machine's adapter address; 0 when there is none
    Notice notice;
    std::string layer;  // the active layer's name; empty for the base
};

// UTF-8 text folded to ASCII the way the controller's name is shown and stored: every character
// below 128 stays, every other one becomes one "?" per UTF-16 unit (two for characters outside
// the basic plane); a byte that is not valid UTF-8 also becomes one "?".
std::string FoldToAscii(std::string_view utf8);

// What a snapshot shows of a side's live record and of the optical mouse's counters.
SideState SideStateOf(const SideContext& side);
MouseStats MouseStatsOf(const MouseCounters& counters);

}  // namespace joycon::webgui
