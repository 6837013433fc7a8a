/*
 * Turns the settings blocks into JSON objects and back. A writer starts from an empty object and
 * fills in its members. The mouse, gyro, stick and pairing readers start from a copy of base and
 * pass the current value as each member's fallback, so a partial object changes just what it
 * names, and many results are then forced into range. Button mappings are read without a base, and
 * gyro calibrations are merged into the caller's map. Bluetooth addresses travel as text, with
 * zero standing for no address.
 */
#include "config/settings_json.h"

#include <cmath>

#include "config/config_error.h"
#include "config/json_members.h"
#include "transport/address_text.h"

namespace joycon::webgui {

using nlohmann::json;

// There is no base here: the result holds just the buttons named in the object, so a mapping read
// this way replaces an earlier one rather than patching it.
ButtonMapping MappingFromJson(const json& object, const std::string& where) {
    ButtonMapping mapping;
    for (const auto& [button, action] : object.items()) {
        if (!action.is_string()) RefuseMember(MemberPath(where, button), "an action id (text)", action);
        mapping.emplace(button, action.get<std::string>());
    }
    return mapping;
}

json MappingToJson(const ButtonMapping& mapping) {
    // json::object() makes an empty mapping come out as {}; a default-made json would be null.
    json object = json::object();
    for (const auto& [button, action] : mapping) object[button] = action;
    return object;
}

json GyroCalibrationsToJson(const GyroCalibrations& calibrations) {
    json o = json::object();
    for (const auto& [address, c] : calibrations) {
        json entry = json::object();
        // A bias or scale that has not been measured is left out, so a reader can tell it from a
        // measured bias of zero. A scale of 0 or less counts as unmeasured.
        if (c.hasBias) entry["bias"] = c.bias;
        if (c.countsPerDps > 0) entry["countsPerDegreePerSecond"] = c.countsPerDps;
        o[transport::FormatAddress(address)] = std::move(entry);
    }
    return o;
}

// Adds to what is there: a calibration is a fact about a controller, and a configuration written
// before it was measured (an older draft, an imported file) must not erase it.
void MergeGyroCalibrations(const json& object, GyroCalibrations& target) {
    if (!object.is_object()) return;
    for (const auto& [text, value] : object.items()) {
        // Zero means the key did not hold exactly twelve hex digits. Such an entry, or one whose
        // value is no object, is passed over and the rest are still merged.
        const std::uint64_t address = ParseBluetoothAddress(text);
        if (address == 0 || !value.is_object()) continue;
        const Members m{value, MemberPath("gyro.calibrations", text)};
        const auto known = target.find(address);
        // Starting from the known entry lets an object with only a scale keep the bias already
        // held, and the other way round.
        GyroCalibration c = known == target.end() ? GyroCalibration{} : known->second;
        // A bias that is missing, no array, or not three long leaves the known one alone, while a
        // non-number inside a three-element array is refused by its path, such as bias[1].
        if (const json* bias = m.Get("bias"); bias && bias->is_array() && bias->size() == 3) {
            // Read into a temporary first, so the bias is replaced as a whole or not at all.
            std::array<double, 3> read{};
            for (std::size_t i = 0; i < 3; ++i) {
                const json& axis = (*bias)[i];
                if (!axis.is_number()) RefuseMember(m.Path("bias") + "[" + std::to_string(i) + "]", "a number", axis);
                read[i] = axis.get<double>();
            }
            if (std::isfinite(read[0]) && std::isfinite(read[1]) && std::isfinite(read[2])) {
                c.bias = read;
                c.hasBias = true;
            }
        }
        const double scale = m.Floating("countsPerDegreePerSecond", c.countsPerDps);
        // A scale out of range is ignored, not clamped, and the known one stays. NaN fails both
        // comparisons and is ignored too.
        if (scale >= kMinGyroCountsPerDps && scale <= kMaxGyroCountsPerDps) c.countsPerDps = scale;
        // With nothing measured no entry is made, so an empty object does not add a controller to
        // the map.
        if (c.hasBias || c.countsPerDps > 0) target[address] = c;
    }
}

json MouseConfigToJson(const MouseConfig& c) {
    json o = json::object();
    o["accelFlatMin"] = c.accelFlatMin;
    o["acceleration"] = c.acceleration;
    o["baseSensitivity"] = c.baseSensitivity;
    // A threshold that came from MouseConfigFromJson is at least 50, so it is not taken for an old
    // level and converted again when read back.
    o["distanceThreshold"] = c.distanceThreshold;
    o["enabled"] = c.enabled;
    o["exponent"] = c.exponent;
    o["maxGain"] = c.maxGain;
    o["opticalTiltBlock"] = c.opticalTiltBlock;
    o["opticalTiltScroll"] = c.opticalTiltScroll;
    o["tiltScrollSensitivity"] = c.tiltScrollSensitivity;
    return o;
}

json GyroConfigToJson(const GyroConfig& c) {
    json o = json::object();
    // The enum's value is the index, so the name tables must keep the order of their enums, and a
    // value outside the enum would read past the array.
    o["activation"] = kActivationNames[static_cast<std::size_t>(c.activation)];
    o["enabled"] = c.enabled;
    o["horizontalAxis"] = kAxisNames[static_cast<std::size_t>(c.horizontalAxis)];
    o["invertHorizontal"] = c.invertHorizontal;
    o["invertVertical"] = c.invertVertical;
    o["maxSensitivity"] = c.maxSensitivity;
    o["maxSpeed"] = c.maxSpeed;
    o["minSensitivity"] = c.minSensitivity;
    o["minSpeed"] = c.minSpeed;
    o["realWorldCalibration"] = c.realWorldCalibration;
    o["sensitivity"] = c.sensitivity;
    o["smoothing"] = c.smoothing;
    o["smoothingWindowMs"] = c.smoothingWindowMs;
    o["space"] = kSpaceNames[static_cast<std::size_t>(c.space)];
    o["tightening"] = c.tightening;
    o["verticalAxis"] = kAxisNames[static_cast<std::size_t>(c.verticalAxis)];
    return o;
}

json StickConfigToJson(const StickConfig& c) {
    json o = json::object();
    o["deadzone"] = c.deadzone;
    o["diagonalUnlockRadius"] = c.diagonalUnlockRadius;
    o["down"] = c.down;
    o["eightWayHysteresisDegrees"] = c.eightWayHysteresisDegrees;
    o["fourWayHysteresisDegrees"] = c.fourWayHysteresisDegrees;
    o["hysteresis"] = c.hysteresis;
    o["left"] = c.left;
    o["right"] = c.right;
    o["up"] = c.up;
    return o;
}

json PairingConfigToJson(const PairingConfig& c) {
    json o = json::object();
    // An unset address is written as "", which PairingConfigFromJson turns back into 0.
    o["controllerAddress"] = FormatBluetoothAddress(c.controllerAddress);
    o["deviceName"] = c.deviceName;
    o["hostAddress"] = FormatBluetoothAddress(c.hostAddress);
    o["paired"] = c.paired;
    return o;
}

MouseConfig MouseConfigFromJson(const json& value, const MouseConfig& base, std::string_view where) {
    MouseConfig c = base;
    if (!value.is_object()) return c;
    const Members m{value, std::string(where)};
    c.enabled = m.Bool("enabled", c.enabled);
    c.baseSensitivity = m.Floating("baseSensitivity", c.baseSensitivity);
    c.acceleration = m.Floating("acceleration", c.acceleration);
    c.exponent = m.Floating("exponent", c.exponent);
    c.maxGain = m.Floating("maxGain", c.maxGain);

    c.opticalTiltScroll = m.Bool("opticalTiltScroll", c.opticalTiltScroll);
    c.opticalTiltBlock = m.Bool("opticalTiltBlock", c.opticalTiltBlock);
    // The two are exclusive and blocking wins, whichever of them came from base. If base blocks
    // and the object only turns scrolling on, scrolling ends up off.
    if (c.opticalTiltScroll && c.opticalTiltBlock) c.opticalTiltScroll = false;

    c.accelFlatMin = ClampTo<std::int32_t>(m.Integer("accelFlatMin", c.accelFlatMin), 500, 8000);
    c.tiltScrollSensitivity = std::clamp(m.Floating("tiltScrollSensitivity", c.tiltScrollSensitivity), 0.005, 2.0);

    // Small values are levels of an older 0..12 scale.
    const std::int64_t v = m.Integer("distanceThreshold", c.distanceThreshold);
    // Level 0 becomes 80, level 3 becomes 35 * 3 + 80 = 185 and level 12 becomes 500. The fallback
    // takes this path as well, so a base value of 0 to 12 is converted even when the member is
    // absent.
    if (v >= 0 && v <= 12) {
        c.distanceThreshold = ClampTo<std::uint16_t>(35 * v + 80, 50, 650);
    } else {
        // Negative values and 13 to 49 all become 50.
        c.distanceThreshold = ClampTo<std::uint16_t>(v, 50, 4095);
    }
    return c;
}

GyroConfig GyroConfigFromJson(const json& value, const GyroConfig& base, std::string_view where) {
    GyroConfig c = base;
    if (!value.is_object()) return c;
    const Members m{value, std::string(where)};
    c.enabled = m.Bool("enabled", c.enabled);
    c.activation = m.Choice("activation", c.activation, kActivationNames);
    c.space = m.Choice("space", c.space, kSpaceNames);
    c.horizontalAxis = m.Choice("horizontalAxis", c.horizontalAxis, kAxisNames);
    c.verticalAxis = m.Choice("verticalAxis", c.verticalAxis, kAxisNames);
    c.invertHorizontal = m.Bool("invertHorizontal", c.invertHorizontal);
    c.invertVertical = m.Bool("invertVertical", c.invertVertical);
    // The lower limit is above zero, so a sensitivity of 0 becomes 0.01; the limits below do allow
    // 0. A value taken from base is clamped in the same way.
    c.sensitivity = std::clamp(m.Floating("sensitivity", c.sensitivity), 0.01, 1000.0);
    c.minSpeed = std::clamp(m.Floating("minSpeed", c.minSpeed), 0.0, 5000.0);
    c.maxSpeed = std::clamp(m.Floating("maxSpeed", c.maxSpeed), 0.0, 5000.0);
    c.minSensitivity = std::clamp(m.Floating("minSensitivity", c.minSensitivity), 0.0, 1000.0);
    c.maxSensitivity = std::clamp(m.Floating("maxSensitivity", c.maxSensitivity), 0.0, 1000.0);
    c.realWorldCalibration = std::clamp(m.Floating("realWorldCalibration", c.realWorldCalibration), 0.0, 100000.0);
    c.tightening = std::clamp(m.Floating("tightening", c.tightening), 0.0, 500.0);
    c.smoothing = std::clamp(m.Floating("smoothing", c.smoothing), 0.0, 500.0);
    c.smoothingWindowMs = std::clamp(m.Floating("smoothingWindowMs", c.smoothingWindowMs), 0.0, 500.0);
    return c;
}

StickConfig StickConfigFromJson(const json& value, const StickConfig& base, std::string_view where) {
    StickConfig c = base;
    if (!value.is_object()) return c;
    const Members m{value, std::string(where)};
    // Must be read before the unlock radius, which uses the clamped deadzone as its lower limit.
    c.deadzone = ClampTo<std::int32_t>(m.Integer("deadzone", c.deadzone), 0, 32767);
    c.hysteresis = ClampTo<std::int32_t>(m.Integer("hysteresis", c.hysteresis), 0, 32767);

    // "cardinalLockRadius" is the older name; the current one wins when both are present.
    const std::int64_t older = m.Integer("cardinalLockRadius", c.diagonalUnlockRadius);
    const std::int64_t r = m.Integer("diagonalUnlockRadius", older);
    // The radius never ends up below the deadzone: with a deadzone of 8000, a radius of 5000
    // becomes 8000. The upper limit is tested on the 64-bit value, so the narrowing cast cannot
    // overflow.
    c.diagonalUnlockRadius = r > 32767 ? 32767 : static_cast<std::int32_t>(std::max<std::int64_t>(r, c.deadzone));

    c.fourWayHysteresisDegrees = std::clamp(m.Floating("fourWayHysteresisDegrees", c.fourWayHysteresisDegrees), 0.0, 45.0);
    c.eightWayHysteresisDegrees =
        std::clamp(m.Floating("eightWayHysteresisDegrees", c.eightWayHysteresisDegrees), 0.0, 22.5);

    c.up = m.Text("up", c.up);
    c.down = m.Text("down", c.down);
    c.left = m.Text("left", c.left);
    c.right = m.Text("right", c.right);
    return c;
}

PairingConfig PairingConfigFromJson(const json& value, const PairingConfig& base, std::string_view where) {
    PairingConfig c = base;
    if (!value.is_object()) return c;
    const Members m{value, std::string(where)};
    c.paired = m.Bool("paired", c.paired);
    c.deviceName = m.Text("deviceName", c.deviceName);
    // Presence is tested first because absent and unreadable differ: an absent address keeps the
    // one in base, while a present but empty or malformed one becomes 0 and so clears it.
    if (m.Get("controllerAddress")) c.controllerAddress = ParseBluetoothAddress(m.Text("controllerAddress", ""));
    if (m.Get("hostAddress")) c.hostAddress = ParseBluetoothAddress(m.Text("hostAddress", ""));
    return c;
}

std::string FormatBluetoothAddress(std::uint64_t address) {
    return address == 0 ? std::string() : transport::FormatAddress(address);
}

std::uint64_t ParseBluetoothAddress(std::string_view text) {
    std::uint64_t value = 0;
    int digits = 0;
    for (const char ch : text) {
        int digit;
        if (ch >= '0' && ch <= '9') digit = ch - '0';
        else if (ch >= 'a' && ch <= 'f') digit = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F') digit = ch - 'A' + 10;
        else continue;
        // Stopping at the thirteenth digit keeps the value within 48 bits.
        if (++digits > 12) return 0;
        // Each digit moves the earlier ones up four bits: "AA" gives 10, then 10 * 16 + 10 = 170.
        value = value * 16 + static_cast<std::uint64_t>(digit);
    }
    // An address of twelve zeros also gives 0, the same as a failure.
    return digits == 12 ? value : 0;
}

json PairingStatusJson(const PairingConfig& pairing, std::uint64_t adapterAddress) {
    json o = PairingConfigToJson(pairing);
    // The non-zero test matters when adapterAddress is 0, which would otherwise match an unset
    // host address.
    o["valid"] = pairing.paired && pairing.hostAddress != 0 && pairing.hostAddress == adapterAddress;
    return o;
}

}  // namespace joycon::webgui
