#pragma once
// The JSON document form of AppConfig. Writers always write every setting; readers apply a
// document over a base record, clamp numbers into range and understand a few older key names.
// Readers throw ConfigError (config/config_error.h) naming the member for one of the wrong type.
// The blocks it is made of have their own readers and writers (config/settings_json.h).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/app_config.h"
#include "config/settings_json.h"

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

}  // namespace joycon::webgui
