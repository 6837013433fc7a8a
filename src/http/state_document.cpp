/*
 * Turns one runtime snapshot into the JSON document that clients poll. StateDocumentJson puts the
 * sections together and calls SideStateJson and GyroViewJson once for each side; the pairing
 * sections come from a helper of the configuration code. Everything is read from the snapshot
 * passed in and nothing is kept between calls. Enum values are written as fixed words, so changing
 * a word or a key changes the format for its readers.
 */
#include "http/state_document.h"

#include <cmath>

#include "config/config_json.h"

namespace joycon::webgui {

namespace {

using nlohmann::json;

const char* SideName(transport::JoyConSide side) {
    return side == transport::JoyConSide::Left ? "left" : "right";
}

// The switch has no default, so compilers can warn when a new enumerator is not handled; the
// return after it covers a value outside the list.
const char* StatusName(SideStatus status) {
    switch (status) {
        case SideStatus::Disconnected: return "disconnected";
        case SideStatus::Connecting: return "connecting";
        case SideStatus::Connected: return "connected";
        case SideStatus::Error: return "error";
    }
    return "unknown";
}

// No calibration gives an empty string, not null, so the member is a string in every case.
const char* CalibrationKindName(GyroCalibrationKind kind) {
    switch (kind) {
        case GyroCalibrationKind::None: return "";
        case GyroCalibrationKind::Still: return "still";
        case GyroCalibrationKind::Turn: return "turn";
    }
    return "";
}

const char* CalibrationPhaseName(GyroCalibrationPhase phase) {
    switch (phase) {
        case GyroCalibrationPhase::Idle: return "idle";
        case GyroCalibrationPhase::Running: return "running";
        case GyroCalibrationPhase::Done: return "done";
        case GyroCalibrationPhase::Failed: return "failed";
    }
    return "idle";
}

// Rounds to one decimal: 12.34 becomes 123.4, then 123, then 12.3. Halves go away from zero, so
// -0.25 gives -0.3.
double Tenths(double value) { return std::round(value * 10) / 10; }

json GyroViewJson(const GyroView& g) {
    // The three numbers under "rate" become an array, since they are not pairs of key and value.
    // The rates and the degrees are rounded for reading, while the counts per degree per second
    // keep their full precision.
    return {
        {"active", g.active},
        {"atRest", g.atRest},
        {"biasCalibrated", g.biasCalibrated},
        {"scaleCalibrated", g.scaleCalibrated},
        {"countsPerDegreePerSecond", g.countsPerDps},
        {"rate", {Tenths(g.rateDps[0]), Tenths(g.rateDps[1]), Tenths(g.rateDps[2])}},
        {"calibration",
         {
             {"kind", CalibrationKindName(g.calibrationKind)},
             {"state", CalibrationPhaseName(g.calibrationPhase)},
             {"progress", g.calibrationProgress},
             {"degrees", Tenths(g.calibrationDegrees)},
             {"message", g.calibrationMessage},
         }},
    };
}

}  // namespace

json SideStateJson(const SideState& side) {
    const DecodedReport& r = side.report;
    // Starts as an explicit array, so a side without bytes gives [] where a default value would
    // give null. Each byte is added as a number: 0x0A appears as 10.
    json raw = json::array();
    for (std::uint8_t byte : side.rawBytes) raw.push_back(byte);

    // Unknown readings are written as null and keep their key: the battery percentage while the
    // voltage is 0, the battery level without a value and the temperature while it is not valid.
    // The division by 100.0 is done in floating point, so a raw current of 250 gives 2.5.
    json object = {
        {"side", SideName(side.side)},
        {"status", StatusName(side.status)},
        {"error", side.error},
        {"deviceName", FoldToAscii(side.deviceName)},
        {"packetCount", side.packetCount},
        {"averageIntervalMs", side.averageIntervalMs},
        {"rateHz", side.rateHz},
        {"buttonBits", side.buttonBits},
        {"opticalDistance", static_cast<int>(r.opticalDistance)},
        {"opticalX", r.opticalX},
        {"opticalY", r.opticalY},
        {"stickLX", r.stickLX},
        {"stickLY", r.stickLY},
        {"stickRX", r.stickRX},
        {"stickRY", r.stickRY},
        {"batteryVoltageMv", r.batteryVoltageMv},
        {"batteryPercentApprox", r.batteryVoltageMv == 0 ? json(nullptr) : json(BatteryPercentApprox(r.batteryVoltageMv))},
        {"batteryLevel", side.batteryLevel ? json(*side.batteryLevel) : json(nullptr)},
        {"batteryCurrentRaw", r.batteryCurrentRaw},
        {"batteryCurrent_mA", r.batteryCurrentRaw / 100.0},
        {"magnetometerX", r.magnetometerX},
        {"magnetometerY", r.magnetometerY},
        {"magnetometerZ", r.magnetometerZ},
        {"accelX", r.accelX},
        {"accelY", r.accelY},
        {"accelZ", r.accelZ},
        {"gyroX", r.gyroX},
        {"gyroY", r.gyroY},
        {"gyroZ", r.gyroZ},
        {"temperatureValid", r.temperatureValid},
        {"temperatureCelsius", r.temperatureValid ? json(static_cast<double>(r.temperatureCelsius)) : json(nullptr)},
        {"temperatureRaw", r.temperatureRaw},
        {"temperatureSecondaryRaw", r.temperatureSecondaryRaw},
        {"chargerBits67", r.chargerBits67},
        {"chargerCableConnected", r.chargerCableConnected},
        {"rawLength", side.rawBytes.size()},
    };
    // Moved, as the local array is not needed again. "rawLength" was counted from the same bytes,
    // so it equals this array's length.
    object["raw"] = std::move(raw);
    return object;
}

json StateDocumentJson(const RuntimeSnapshot& snapshot) {
    const MouseStats& m = snapshot.mouseStats;
    json document = json::object();
    document["ok"] = true;
    document["left"] = SideStateJson(snapshot.left);
    document["right"] = SideStateJson(snapshot.right);
    document["notice"] = {
        {"id", snapshot.notice.id},
        {"code", snapshot.notice.code},
        {"port", snapshot.notice.port},
        {"reason", snapshot.notice.reason},
        {"side", SideName(snapshot.notice.side)},
    };
    // Both sides' pairing status is worked out with the same host address that is written beside
    // them, so the members of this section agree.
    document["pairing"] = {
        {"autoConnect", snapshot.config.autoConnect},
        {"hostAddress", FormatBluetoothAddress(snapshot.hostAddress)},
        {"left", PairingStatusJson(snapshot.config.leftPairing, snapshot.hostAddress)},
        {"right", PairingStatusJson(snapshot.config.rightPairing, snapshot.hostAddress)},
    };
    document["mouseStats"] = {
        {"movedPackets", m.movedPackets},
        {"injectedMoves", m.injectedMoves},
        {"gatedPackets", m.gatedPackets},
        {"averageDispatchUs", m.averageDispatchUs},
        {"maxDispatchUs", m.maxDispatchUs},
        {"lastDistance", static_cast<int>(m.lastDistance)},
        {"minDistance", static_cast<int>(m.minDistance)},
        {"maxDistance", static_cast<int>(m.maxDistance)},
    };
    // SideStateJson writes only the report's own gyroX, gyroY and gyroZ; the view with rates and
    // calibration progress is kept apart here.
    document["gyro"] = {{"left", GyroViewJson(snapshot.left.gyro)}, {"right", GyroViewJson(snapshot.right.gyro)}};
    // Names the active profile and the layer only; the list of profiles is not part of this
    // document.
    document["profile"] = {{"active", snapshot.config.profiles.active}, {"layer", snapshot.layer}};
    return document;
}

}  // namespace joycon::webgui
