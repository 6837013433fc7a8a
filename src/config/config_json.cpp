#include "config/config_json.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "config/bindings_json.h"
#include "config/config_error.h"
#include "config/profiles.h"
#include "transport/address_text.h"

namespace joycon::webgui {
namespace {

using nlohmann::json;

const json* Find(const json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// One object's members, each read with its place in the document for the message that refuses it.
struct Members {
    const json& object;
    std::string where;

    const json* Get(const char* key) const { return Find(object, key); }
    std::string Path(const char* key) const { return MemberPath(where, key); }

    bool Bool(const char* key, bool current) const {
        const json* v = Get(key);
        if (!v) return current;
        if (!v->is_boolean()) RefuseMember(Path(key), "true or false", *v);
        return v->get<bool>();
    }

    std::string Text(const char* key, const std::string& current) const {
        const json* v = Get(key);
        if (!v) return current;
        if (!v->is_string()) RefuseMember(Path(key), "text", *v);
        return v->get<std::string>();
    }

    std::int64_t Integer(const char* key, std::int64_t current) const;
    double Floating(const char* key, double current) const;

    // One of the names, or the current value for any other text.
    template <typename T, std::size_t N>
    T Choice(const char* key, T current, const std::array<const char*, N>& names) const {
        const json* v = Get(key);
        if (!v) return current;
        if (!v->is_string()) RefuseMember(Path(key), ChoiceList(names), *v);
        const std::string& text = v->get_ref<const std::string&>();
        for (std::size_t i = 0; i < N; ++i) {
            if (text == names[i]) return static_cast<T>(i);
        }
        return current;
    }

    template <std::size_t N>
    static std::string ChoiceList(const std::array<const char*, N>& names) {
        std::string list;
        for (std::size_t i = 0; i < N; ++i) {
            list += i == 0 ? "" : (i + 1 == N ? " or " : ", ");
            list += std::string("\"") + names[i] + "\"";
        }
        return list;
    }
};

// Numbers and booleans, fractions truncated toward zero. Values beyond the 64-bit range saturate,
// so that the clamps that follow see a value on the right side of their range instead of a
// wrapped one (5000000000 must not read as a small number).
std::int64_t Members::Integer(const char* key, std::int64_t current) const {
    const json* v = Get(key);
    if (!v) return current;
    switch (v->type()) {
        case json::value_t::boolean:
            return v->get<bool>() ? 1 : 0;
        case json::value_t::number_integer:
            return v->get<std::int64_t>();
        case json::value_t::number_unsigned: {
            const auto u = v->get<std::uint64_t>();
            constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
            return u > kMax ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(u);
        }
        case json::value_t::number_float: {
            const double d = std::trunc(v->get<double>());
            if (std::isnan(d)) return current;
            if (d <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
            if (d >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
            return static_cast<std::int64_t>(d);
        }
        default:
            RefuseMember(Path(key), "a number", *v);
    }
}

// Numbers only. A non-finite value cannot come from parsed text, and would be written back as
// null, so it keeps the current value.
double Members::Floating(const char* key, double current) const {
    const json* v = Get(key);
    if (!v) return current;
    if (!v->is_number()) RefuseMember(Path(key), "a number", *v);
    const double d = v->get<double>();
    return std::isfinite(d) ? d : current;
}

template <typename T>
T ClampTo(std::int64_t value, std::int64_t low, std::int64_t high) {
    return static_cast<T>(std::clamp(value, low, high));
}

ButtonMapping MappingFromJson(const json& object, const std::string& where) {
    ButtonMapping mapping;
    for (const auto& [button, action] : object.items()) {
        if (!action.is_string()) RefuseMember(MemberPath(where, button), "an action id (text)", action);
        mapping.emplace(button, action.get<std::string>());
    }
    return mapping;
}

json MappingToJson(const ButtonMapping& mapping) {
    json object = json::object();
    for (const auto& [button, action] : mapping) object[button] = action;
    return object;
}

constexpr std::array<const char*, 3> kActivationNames{"always", "hold", "toggle"};
constexpr std::array<const char*, 2> kSpaceNames{"local", "player"};
constexpr std::array<const char*, 3> kAxisNames{"x", "y", "z"};
constexpr std::array<const char*, 3> kOutputNames{"keyboardMouse", "gamepad", "both"};
constexpr std::array<const char*, 2> kLayoutNames{"pair", "sideways"};
constexpr std::array<const char*, 2> kFaceButtonNames{"position", "label"};

json GyroCalibrationsToJson(const GyroCalibrations& calibrations) {
    json o = json::object();
    for (const auto& [address, c] : calibrations) {
        json entry = json::object();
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
        const std::uint64_t address = ParseBluetoothAddress(text);
        if (address == 0 || !value.is_object()) continue;
        const Members m{value, MemberPath("gyro.calibrations", text)};
        const auto known = target.find(address);
        GyroCalibration c = known == target.end() ? GyroCalibration{} : known->second;
        if (const json* bias = m.Get("bias"); bias && bias->is_array() && bias->size() == 3) {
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
        if (scale >= kMinGyroCountsPerDps && scale <= kMaxGyroCountsPerDps) c.countsPerDps = scale;
        if (c.hasBias || c.countsPerDps > 0) target[address] = c;
    }
}

const json& MemberOrEmpty(const json& object, const char* key) {
    static const json kEmpty = json::object();
    const json* v = Find(object, key);
    return v ? *v : kEmpty;
}

}  // namespace

json MouseConfigToJson(const MouseConfig& c) {
    json o = json::object();
    o["accelFlatMin"] = c.accelFlatMin;
    o["acceleration"] = c.acceleration;
    o["baseSensitivity"] = c.baseSensitivity;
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
    o["controllerAddress"] = FormatBluetoothAddress(c.controllerAddress);
    o["deviceName"] = c.deviceName;
    o["hostAddress"] = FormatBluetoothAddress(c.hostAddress);
    o["paired"] = c.paired;
    return o;
}

namespace {

json ContentToJson(const ProfileContent& c) {
    json o = json::object();
    o["bindings"] = c.bindings;
    o["gamepad"] = {{"faceButtons", kFaceButtonNames[static_cast<std::size_t>(c.gamepad.faceButtons)]},
                    {"layout", kLayoutNames[static_cast<std::size_t>(c.gamepad.layout)]},
                    {"output", kOutputNames[static_cast<std::size_t>(c.gamepad.output)]}};
    o["gyro"] = {{"left", GyroConfigToJson(c.leftGyro)}, {"right", GyroConfigToJson(c.rightGyro)}};
    o["mapping"] = {{"left", MappingToJson(c.leftMapping)}, {"right", MappingToJson(c.rightMapping)}};
    o["mouse"] = {{"left", MouseConfigToJson(c.leftMouse)}, {"right", MouseConfigToJson(c.rightMouse)}};
    o["sticks"] = {{"left", StickConfigToJson(c.leftStick)}, {"right", StickConfigToJson(c.rightStick)}};
    return o;
}

json ProfilesToJson(const AppConfig& config) {
    AppConfig synced = config;
    SyncActiveProfile(synced);
    json list = json::array();
    for (const Profile& profile : synced.profiles.list) {
        json entry = ContentToJson(profile.content);
        entry["name"] = profile.name;
        json rules = json::array();
        for (const AppRule& rule : profile.rules) {
            rules.push_back({{"executable", rule.executable}, {"title", rule.title}, {"windowClass", rule.windowClass}});
        }
        entry["rules"] = std::move(rules);
        list.push_back(std::move(entry));
    }
    return {{"active", synced.profiles.active},
            {"autoSwitch", synced.profiles.autoSwitch},
            {"fallback", synced.profiles.fallback},
            {"list", std::move(list)}};
}

}  // namespace

json AppConfigToJson(const AppConfig& c) {
    json o = ContentToJson(ContentOf(c));
    o["gyro"]["calibrations"] = GyroCalibrationsToJson(c.gyroCalibrations);
    o["pairing"] = {{"autoConnect", c.autoConnect},
                    {"left", PairingConfigToJson(c.leftPairing)},
                    {"right", PairingConfigToJson(c.rightPairing)}};
    o["profiles"] = ProfilesToJson(c);
    o["server"] = {{"port", static_cast<std::uint64_t>(c.serverPort)}};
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
    if (c.opticalTiltScroll && c.opticalTiltBlock) c.opticalTiltScroll = false;

    c.accelFlatMin = ClampTo<std::int32_t>(m.Integer("accelFlatMin", c.accelFlatMin), 500, 8000);
    c.tiltScrollSensitivity = std::clamp(m.Floating("tiltScrollSensitivity", c.tiltScrollSensitivity), 0.005, 2.0);

    // Small values are levels of an older 0..12 scale.
    const std::int64_t v = m.Integer("distanceThreshold", c.distanceThreshold);
    if (v >= 0 && v <= 12) {
        c.distanceThreshold = ClampTo<std::uint16_t>(35 * v + 80, 50, 650);
    } else {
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
    c.deadzone = ClampTo<std::int32_t>(m.Integer("deadzone", c.deadzone), 0, 32767);
    c.hysteresis = ClampTo<std::int32_t>(m.Integer("hysteresis", c.hysteresis), 0, 32767);

    // "cardinalLockRadius" is the older name; the current one wins when both are present.
    const std::int64_t older = m.Integer("cardinalLockRadius", c.diagonalUnlockRadius);
    const std::int64_t r = m.Integer("diagonalUnlockRadius", older);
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
    if (m.Get("controllerAddress")) c.controllerAddress = ParseBluetoothAddress(m.Text("controllerAddress", ""));
    if (m.Get("hostAddress")) c.hostAddress = ParseBluetoothAddress(m.Text("hostAddress", ""));
    return c;
}

namespace {

// Where a read notes what it leaves out. Without a list the read is strict: the first refusal is
// thrown, named by place.
struct Drops {
    std::vector<std::string>* list = nullptr;
    std::string place;                // "" at the top level, `profile "Game": ` in a profile's entry
    const json* superseding = nullptr;  // the top level, over the active profile's entry
    bool settings = false;            // settings (mouse, sticks, ...) are left out too, not only bindings
};

// Whether the top level has the member (and side) that is read over the active profile's entry:
// what is left out of that entry would not have been in force anyway.
bool Superseded(const Drops& drops, const char* member, const char* side = nullptr) {
    const json* top = drops.superseding ? Find(*drops.superseding, member) : nullptr;
    return top && (!side || Find(*top, side));
}

// Runs read; a refusal names where (after place) and is noted, or thrown when the read is strict.
// A read that failed has stored nothing.
template <typename Read>
void Guarded(const Drops& drops, const std::string& where, bool superseded, Read&& read) {
    if (!drops.list && drops.place.empty()) {
        read();
        return;
    }
    try {
        read();
    } catch (const json::exception& refusal) {
        // A ConfigError names its member already.
        const bool named = where.empty() || dynamic_cast<const ConfigError*>(&refusal);
        std::string text = drops.place + (named ? "" : where + ": ") + RefusalText(refusal);
        if (!drops.list) throw ConfigError(text);
        if (!superseded) drops.list->push_back(std::move(text));
    }
}

// The members a profile switches, applied over target.
void ReadContentMembers(const json& document, AppConfig& target, const Drops& drops) {
    const Drops settings = drops.settings ? drops : Drops{};
    const auto sided = [&](const char* member, const char* side, auto&& read) {
        Guarded(settings, std::string(member) + "." + side, Superseded(drops, member, side), read);
    };
    if (const json* mouse = Find(document, "mouse"); mouse && mouse->is_object()) {
        sided("mouse", "left", [&] { target.leftMouse = MouseConfigFromJson(MemberOrEmpty(*mouse, "left"), target.leftMouse, "mouse.left"); });
        sided("mouse", "right", [&] { target.rightMouse = MouseConfigFromJson(MemberOrEmpty(*mouse, "right"), target.rightMouse, "mouse.right"); });
    }

    if (const json* mapping = Find(document, "mapping"); mapping && mapping->is_object()) {
        if (const json* left = Find(*mapping, "left"); left && left->is_object()) {
            sided("mapping", "left", [&] { target.leftMapping = MappingFromJson(*left, "mapping.left"); });
        }
        if (const json* right = Find(*mapping, "right"); right && right->is_object()) {
            sided("mapping", "right", [&] { target.rightMapping = MappingFromJson(*right, "mapping.right"); });
        }
    }

    if (const json* sticks = Find(document, "sticks"); sticks && sticks->is_object()) {
        sided("sticks", "left", [&] { target.leftStick = StickConfigFromJson(MemberOrEmpty(*sticks, "left"), target.leftStick, "sticks.left"); });
        sided("sticks", "right", [&] { target.rightStick = StickConfigFromJson(MemberOrEmpty(*sticks, "right"), target.rightStick, "sticks.right"); });
    } else {
        // Older files kept the stick objects at the top level.
        if (const json* left = Find(document, "leftStick")) {
            Guarded(settings, "leftStick", Superseded(drops, "leftStick"),
                    [&] { target.leftStick = StickConfigFromJson(*left, target.leftStick, "leftStick"); });
        }
        if (const json* right = Find(document, "rightStick")) {
            Guarded(settings, "rightStick", Superseded(drops, "rightStick"),
                    [&] { target.rightStick = StickConfigFromJson(*right, target.rightStick, "rightStick"); });
        }
    }

    if (const json* gyro = Find(document, "gyro"); gyro && gyro->is_object()) {
        sided("gyro", "left", [&] { target.leftGyro = GyroConfigFromJson(MemberOrEmpty(*gyro, "left"), target.leftGyro, "gyro.left"); });
        sided("gyro", "right", [&] { target.rightGyro = GyroConfigFromJson(MemberOrEmpty(*gyro, "right"), target.rightGyro, "gyro.right"); });
    }

    if (const json* bindings = Find(document, "bindings")) {
        if (!drops.list) {
            Guarded(drops, "", false, [&] { target.bindings = BindingsFromJson(*bindings); });
        } else {
            std::vector<std::string> dropped;
            Guarded(Drops{&dropped, "", nullptr, false}, "", false, [&] { target.bindings = BindingsFromJson(*bindings, dropped); });
            if (!Superseded(drops, "bindings")) {
                for (const std::string& text : dropped) drops.list->push_back(drops.place + text);
            }
        }
    }

    if (const json* gamepad = Find(document, "gamepad"); gamepad && gamepad->is_object()) {
        Guarded(settings, "gamepad", Superseded(drops, "gamepad"), [&] {
            GamepadConfig g = target.gamepad;
            const Members m{*gamepad, "gamepad"};
            g.output = m.Choice("output", g.output, kOutputNames);
            g.layout = m.Choice("layout", g.layout, kLayoutNames);
            g.faceButtons = m.Choice("faceButtons", g.faceButtons, kFaceButtonNames);
            target.gamepad = g;
        });
    }
}

[[noreturn]] void RefuseProfiles(const std::string& where, const std::string& what) {
    throw ConfigError(where + ": " + what);
}

// One entry of the list, read over the profile of the same name in out, or over the built-in
// defaults for a new one.
Profile ReadProfile(const json& entry, const std::string& where, const std::vector<Profile>& read,
                    const ProfilesConfig& out, const json& document, std::vector<std::string>* dropped) {
    if (!entry.is_object()) RefuseProfiles(where, "a profile is an object");
    const json* nameValue = Find(entry, "name");
    if (nameValue && !nameValue->is_string()) RefuseMember(where + ".name", "text", *nameValue);
    const std::string name = nameValue ? nameValue->get<std::string>() : std::string();
    if (name.empty() || name.size() > kMaxProfileNameLength) RefuseProfiles(where + ".name", "a profile name has 1 to 64 characters");
    for (const Profile& earlier : read) {
        if (earlier.name == name) RefuseProfiles(where + ".name", "\"" + name + "\" names two profiles");
    }
    const Drops drops{dropped, "profile \"" + name + "\": ", name == out.active ? &document : nullptr, true};
    AppConfig scratch;
    const auto known = std::find_if(out.list.begin(), out.list.end(), [&](const Profile& p) { return p.name == name; });
    PutContent(scratch, known != out.list.end() ? known->content : ContentOf(BuiltinDefaultConfig()));
    ReadContentMembers(entry, scratch, drops);
    Profile profile{name, {}, ContentOf(scratch)};
    if (const json* rules = Find(entry, "rules")) {
        bool isList = true;
        Guarded(drops, "rules", false, [&] {
            isList = rules->is_array();
            if (!isList) throw json::type_error::create(302, "must be a list", nullptr);
        });
        for (std::size_t i = 0; isList && i < rules->size(); ++i) {
            const json& rule = (*rules)[i];
            Guarded(drops, "rules[" + std::to_string(i) + "]", false, [&] {
                if (!rule.is_object()) throw json::type_error::create(302, "a rule is an object", nullptr);
                const Members m{rule, "rules[" + std::to_string(i) + "]"};
                profile.rules.push_back(AppRule{m.Text("windowClass", ""), m.Text("title", ""), m.Text("executable", "")});
            });
        }
    }
    return profile;
}

// The list replaces the one in target. With dropped, what would be refused is left out: a profile
// that cannot be told apart from the others, a member of one, a rule, a setting of the block.
void ReadProfiles(const json& profiles, AppConfig& target, const json& document, std::vector<std::string>* dropped) {
    ProfilesConfig& out = target.profiles;
    const Drops drops{dropped, "", nullptr, false};
    Guarded(drops, "profiles.autoSwitch", false, [&] { out.autoSwitch = Members{profiles, "profiles"}.Bool("autoSwitch", out.autoSwitch); });
    Guarded(drops, "profiles.fallback", false, [&] { out.fallback = Members{profiles, "profiles"}.Text("fallback", out.fallback); });
    Guarded(drops, "profiles.active", false, [&] {
        // A name no profile can have would be written into the list and refused by the next read.
        const std::string active = Members{profiles, "profiles"}.Text("active", out.active);
        if (active.size() > kMaxProfileNameLength) RefuseProfiles("profiles.active", "a profile name has 1 to 64 characters");
        out.active = active;
    });
    if (const json* list = Find(profiles, "list")) {
        Guarded(drops, "", false, [&] {
            if (!list->is_array()) RefuseProfiles("profiles.list", "must be a list");
            std::vector<Profile> read;
            for (std::size_t i = 0; i < list->size(); ++i) {
                Guarded(drops, "", false, [&] {
                    read.push_back(ReadProfile((*list)[i], "profiles.list[" + std::to_string(i) + "]", read, out, document, dropped));
                });
            }
            out.list = std::move(read);
        });
    }
    if (!out.fallback.empty() &&
        std::none_of(out.list.begin(), out.list.end(), [&](const Profile& p) { return p.name == out.fallback; })) {
        Guarded(drops, "", false, [&] { RefuseProfiles("profiles", "the fallback \"" + out.fallback + "\" names no profile"); });
        out.fallback.clear();
    }
}

void ReadAppConfig(const json& document, AppConfig& target, std::vector<std::string>* dropped) {
    if (!document.is_object()) return;

    // The top level is the active profile: a document that makes another profile active starts
    // from that profile's stored content, and its own top-level members apply over it.
    SyncActiveProfile(target);
    const std::string wasActive = target.profiles.active;
    if (const json* profiles = Find(document, "profiles"); profiles && profiles->is_object()) {
        ReadProfiles(*profiles, target, document, dropped);
        if (target.profiles.active != wasActive) {
            const auto& list = target.profiles.list;
            const auto it = std::find_if(list.begin(), list.end(), [&](const Profile& p) { return p.name == target.profiles.active; });
            if (it != list.end()) PutContent(target, it->content);
        }
    }
    // The top level's settings are read strictly even at start-up: only its bindings are left out
    // one by one.
    ReadContentMembers(document, target, Drops{dropped, "", nullptr, false});

    if (const json* server = Find(document, "server"); server && server->is_object()) {
        const std::int64_t port = Members{*server, "server"}.Integer("port", target.serverPort);
        if (port >= 1 && port <= 65535) target.serverPort = static_cast<std::uint16_t>(port);
    }

    if (const json* gyro = Find(document, "gyro"); gyro && gyro->is_object()) {
        MergeGyroCalibrations(MemberOrEmpty(*gyro, "calibrations"), target.gyroCalibrations);
    }

    if (const json* pairing = Find(document, "pairing"); pairing && pairing->is_object()) {
        target.autoConnect = Members{*pairing, "pairing"}.Bool("autoConnect", target.autoConnect);
        target.leftPairing = PairingConfigFromJson(MemberOrEmpty(*pairing, "left"), target.leftPairing, "pairing.left");
        target.rightPairing = PairingConfigFromJson(MemberOrEmpty(*pairing, "right"), target.rightPairing, "pairing.right");
    }
    NormalizeProfiles(target);
}

}  // namespace

void AppConfigFromJson(const json& document, AppConfig& target) { ReadAppConfig(document, target, nullptr); }

void AppConfigFromJson(const json& document, AppConfig& target, std::vector<std::string>& dropped) {
    ReadAppConfig(document, target, &dropped);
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
        if (++digits > 12) return 0;
        value = value * 16 + static_cast<std::uint64_t>(digit);
    }
    return digits == 12 ? value : 0;
}

json PairingStatusJson(const PairingConfig& pairing, std::uint64_t adapterAddress) {
    json o = PairingConfigToJson(pairing);
    o["valid"] = pairing.paired && pairing.hostAddress != 0 && pairing.hostAddress == adapterAddress;
    return o;
}

}  // namespace joycon::webgui
