#pragma once
// The JSON document form of AppConfig. Writers always write every setting; readers apply a
// document over a base record, clamp numbers into range and understand a few older key names.
// Readers throw ConfigError (config/config_error.h) naming the member for one of the wrong type.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/app_config.h"

namespace joycon::webgui {

nlohmann::json AppConfigToJson(const AppConfig& config);

// Updates target in place. On a type error the steps already run have changed target, so callers
// read into a scratch copy. A document that is not an object changes nothing.
void AppConfigFromJson(const nlohmann::json& document, AppConfig& target);

// The same for the file read at start-up, where one bad part must not cost the rest: a binding (or
// one trigger of it), chord, layer, profile, member of a profile or rule that would be refused is
// left out, and its "where: why" added to dropped. The top level's settings (mouse, sticks, gyro,
// gamepad, mapping, server, pairing) are read as strictly as ever.
void AppConfigFromJson(const nlohmann::json& document, AppConfig& target, std::vector<std::string>& dropped);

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

}  // namespace joycon::webgui
