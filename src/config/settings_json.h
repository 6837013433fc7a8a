#pragma once
// The JSON form of each block of settings a configuration document is made of: mouse, stick,
// gyro, pairing, a side's button mapping, the gyro calibrations, and the names of their choices.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "config/app_config.h"

namespace joycon::webgui {

// The names of each choice, indexed by its enum's value.
inline constexpr std::array<const char*, 3> kActivationNames{"always", "hold", "toggle"};
inline constexpr std::array<const char*, 2> kSpaceNames{"local", "player"};
inline constexpr std::array<const char*, 3> kAxisNames{"x", "y", "z"};
inline constexpr std::array<const char*, 3> kOutputNames{"keyboardMouse", "gamepad", "both"};
inline constexpr std::array<const char*, 2> kLayoutNames{"pair", "sideways"};
inline constexpr std::array<const char*, 2> kFaceButtonNames{"position", "label"};

nlohmann::json MouseConfigToJson(const MouseConfig& config);
nlohmann::json StickConfigToJson(const StickConfig& config);
nlohmann::json GyroConfigToJson(const GyroConfig& config);
nlohmann::json PairingConfigToJson(const PairingConfig& config);

// Each returns base with the members found in value applied; base itself when value is not an object.
// where is value's member path ("mouse.left"), which a refusal names.
MouseConfig MouseConfigFromJson(const nlohmann::json& value, const MouseConfig& base, std::string_view where = {});
StickConfig StickConfigFromJson(const nlohmann::json& value, const StickConfig& base, std::string_view where = {});
GyroConfig GyroConfigFromJson(const nlohmann::json& value, const GyroConfig& base, std::string_view where = {});
PairingConfig PairingConfigFromJson(const nlohmann::json& value, const PairingConfig& base, std::string_view where = {});

// "AA:BB:CC:DD:EE:FF" from the low 48 bits, most significant first; "" for 0.
std::string FormatBluetoothAddress(std::uint64_t address);
// Exactly 12 hex digits, any other characters skipped; anything else gives 0.
std::uint64_t ParseBluetoothAddress(std::string_view text);

// The pairing object plus "valid": paired, with a non-zero host address equal to adapterAddress.
nlohmann::json PairingStatusJson(const PairingConfig& pairing, std::uint64_t adapterAddress);

nlohmann::json MappingToJson(const ButtonMapping& mapping);
// where is the mapping's member path, which a refusal names.
ButtonMapping MappingFromJson(const nlohmann::json& object, const std::string& where);

nlohmann::json GyroCalibrationsToJson(const GyroCalibrations& calibrations);
// Adds to what is there: a calibration is a fact about a controller, and a configuration written
// before it was measured (an older draft, an imported file) must not erase it.
void MergeGyroCalibrations(const nlohmann::json& object, GyroCalibrations& target);

}  // namespace joycon::webgui
