#pragma once
// The live record of one controller side, kept by the runtime under its state lock.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "mapping/battery_gauge.h"
#include "mapping/compiled_mapping.h"
#include "mapping/gyro_mouse.h"
#include "mapping/input_report.h"
#include "transport/controller_events.h"

namespace joycon::webgui {

// The numbers are those of the state document's status names.
enum class SideStatus : std::int32_t {
    Disconnected = 0,
    Connecting = 1,  // named for the page; the runtime never sets it
    Connected = 2,
    Error = 3,
};

inline constexpr std::size_t kRawBytesKept = 128;

struct SideContext {
    explicit SideContext(transport::JoyConSide s) : side(s) {}

    transport::JoyConSide side;
    SideStatus status = SideStatus::Disconnected;
    std::string error;       // last connection failure
    std::string deviceName;  // UTF-8
    DecodedReport report;
    BatteryGauge battery;  // the connection's level, steadier than its reports' voltage
    std::uint32_t buttonBits = 0;
    std::uint64_t packetCount = 0;
    std::uint64_t intervalCount = 0;
    double intervalSumUs = 0;
    std::int64_t lastPacketNs = 0;  // 0: none yet
    std::vector<std::uint8_t> rawBytes;

    // Last applied state of every output source of this side, by source index (compiled_mapping.h).
    std::array<bool, kSourcesPerSide> pressedSources{};

    // Stick directions.
    int fourWayDirection = -1;  // 0 up, 1 right, 2 down, 3 left
    int eightWaySector = -1;    // sector k is centred on 45*k degrees, 0 = right
    bool diagonalMode = false;

    // Optical mouse.
    bool hasLastSample = false;
    std::int16_t lastOpticalX = 0;
    std::int16_t lastOpticalY = 0;
    double pendingDx = 0;
    double pendingDy = 0;
    double scrollRemainder = 0;
    bool scrollMode = false;
    std::int64_t lastMotionNs = 0;

    // Gyro mouse. Its pending motion is kept apart from the optical sensor's, which the optical
    // gate discards.
    std::uint64_t controllerAddress = 0;  // of the connected controller; 0 when none
    std::uint64_t link = 0;               // the transport's number of the last connection announced
    GyroState gyro;
    double gyroDx = 0;
    double gyroDy = 0;
    int gyroHolds = 0;          // sources of this side held down with "gyro_hold"
    bool gyroToggled = false;   // flipped by each press of a "gyro_toggle" source of this side
    // A still run has ended and its result is being stored: it shows as done once it is, so that
    // whoever sees it done finds it in the stored configuration.
    bool gyroSaving = false;
    std::string gyroSaveWarning;  // why the last still run's result could not be stored

    void ResetOptical() {
        hasLastSample = false;
        pendingDx = 0;
        pendingDy = 0;
        scrollRemainder = 0;
        scrollMode = false;
    }

    // Forgets every source state without releasing anything.
    void ForgetSources() {
        pressedSources.fill(false);
        gyroHolds = 0;
    }

    // Counters, raw bytes, source states and the whole optical state, as after a connection change.
    void ResetStream() {
        battery.Reset();
        packetCount = 0;
        intervalCount = 0;
        intervalSumUs = 0;
        lastPacketNs = 0;
        rawBytes.clear();
        ForgetSources();
        ResetOptical();
        lastOpticalX = 0;
        lastOpticalY = 0;
        lastMotionNs = 0;
        gyro.ResetMotion();
        gyroDx = 0;
        gyroDy = 0;
        gyroToggled = false;
    }
};

}  // namespace joycon::webgui
