#pragma once
// The whole user configuration as plain values, its built-in defaults and the action catalogue.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/notifications_config.h"
#include "config/gamepad_config.h"
#include "config/gyro_config.h"

namespace joycon::webgui {

inline constexpr std::uint16_t kDefaultServerPort = 17777;

struct MouseConfig {
    bool enabled = true;
    double baseSensitivity = 0.1;
    double acceleration = 0.04;
    double exponent = 0.5;
    double maxGain = 2.5;
    std::uint16_t distanceThreshold = 2750;  // raw sensor distance units
    bool opticalTiltScroll = true;
    bool opticalTiltBlock = false;  // never both true after reading JSON
    std::int32_t accelFlatMin = 2800;
    double tiltScrollSensitivity = 0.08;

    bool operator==(const MouseConfig&) const = default;
};

// Stick axes run from -32767 to 32767, up is negative.
struct StickConfig {
    std::int32_t deadzone = 8000;
    std::int32_t hysteresis = 1600;
    std::int32_t diagonalUnlockRadius = 14000;
    double fourWayHysteresisDegrees = 12.0;
    double eightWayHysteresisDegrees = 8.0;
    std::string up;
    std::string down;
    std::string left;
    std::string right;

    bool operator==(const StickConfig&) const = default;
};

struct PairingConfig {
    bool paired = false;
    std::uint64_t controllerAddress = 0;  // low 48 bits; 0 means none
    std::uint64_t hostAddress = 0;        // adapter the controller was bonded to; 0 means none
    std::string deviceName;

    bool operator==(const PairingConfig&) const = default;
};

using ButtonMapping = std::map<std::string, std::string>;  // button name -> action id

// A focused-window pattern: every non-empty member must match (docs/profiles-and-bindings.md).
struct AppRule {
    std::string windowClass;
    std::string title;
    std::string executable;

    bool operator==(const AppRule&) const = default;
};

// Everything a profile switches.
struct ProfileContent {
    ButtonMapping leftMapping;
    ButtonMapping rightMapping;
    StickConfig leftStick;
    StickConfig rightStick;
    MouseConfig leftMouse;
    MouseConfig rightMouse;
    GyroConfig leftGyro;
    GyroConfig rightGyro;
    nlohmann::json bindings;  // the checked, canonical "bindings" document (bindings_json.h)
    GamepadConfig gamepad;

    bool operator==(const ProfileContent&) const = default;
};

struct Profile {
    std::string name;
    std::vector<AppRule> rules;
    ProfileContent content;

    bool operator==(const Profile&) const = default;
};

inline constexpr std::string_view kDefaultProfileName = "Default";

struct ProfilesConfig {
    std::string active{kDefaultProfileName};
    bool autoSwitch = true;
    std::string fallback;  // for a focused window no rule matches; empty: the active one stays
    // In memory the active entry's content stays empty: the top level is that profile, and the
    // entry is filled from it only where a copy is needed (writing, switching).
    std::vector<Profile> list{Profile{std::string(kDefaultProfileName), {}, {}}};

    bool operator==(const ProfilesConfig&) const = default;
};

// {"chords": [], "layers": [], "left": {}, "right": {}}
nlohmann::json EmptyBindings();

// A default-constructed record has empty mappings and stick actions; BuiltinDefaultConfig() is the
// complete product default.
struct AppConfig {
    MouseConfig leftMouse;
    MouseConfig rightMouse;
    ButtonMapping leftMapping;
    ButtonMapping rightMapping;
    StickConfig leftStick;
    StickConfig rightStick;
    std::uint16_t serverPort = kDefaultServerPort;  // where the shell reads it, 0 stands for the default
    PairingConfig leftPairing;
    PairingConfig rightPairing;
    bool autoConnect = true;
    GyroConfig leftGyro;
    GyroConfig rightGyro;
    GyroCalibrations gyroCalibrations;
    nlohmann::json bindings = EmptyBindings();  // of the active profile
    GamepadConfig gamepad;                      // of the active profile
    ProfilesConfig profiles;
    NotificationsConfig notifications;

    bool operator==(const AppConfig&) const = default;
};


// Each returns a fresh value and touches no shared state.
AppConfig BuiltinDefaultConfig();
nlohmann::json ActionsCatalogJson();  // array of the action ids, in picker order
nlohmann::json UiSchemaJson();        // {"actions": catalogue, "defaults": JSON of the defaults}

}  // namespace joycon::webgui
