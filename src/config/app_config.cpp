/*
 * Builds the default configuration and the JSON that describes it along with the available
 * actions. BuiltinDefaultConfig starts from the member defaults of the structs, adds the button
 * and stick actions those leave empty, and normalizes the profiles at the end. UiSchemaJson
 * serializes that same result next to the catalogue's ids, so a changed default or action shows up
 * there without a second edit.
 */
#include "config/app_config.h"

#include "config/action_catalog.h"
#include "config/config_json.h"
#include "config/profiles.h"

namespace joycon::webgui {

// The kinds are spelled out because an empty brace pair would become JSON null. ReadBindings fills
// a copy of this value, so members its input lacks still come out as empty lists or objects.
nlohmann::json EmptyBindings() {
    return {{"chords", nlohmann::json::array()},
            {"layers", nlohmann::json::array()},
            {"left", nlohmann::json::object()},
            {"right", nlohmann::json::object()}};
}

AppConfig BuiltinDefaultConfig() {
    AppConfig config;
    config.leftMouse = MouseConfig{};
    config.rightMouse = MouseConfig{};

    // The two sides spell some keys differently (catalogue id vs custom key); both are valid and
    // the defaults keep exactly these values.
    config.leftMapping = {
        {"Capture", "key_custom:W"},
        {"Down", "key_custom:Z"},
        {"L", "mouse_left"},
        {"L3", "key_shift"},
        {"Left", "key_custom:CTRL"},
        {"Minus", "key_custom:Q"},
        {"Right", "key_custom:X"},
        {"SL", "key_custom:E"},
        {"SR", "key_custom:SPACE"},
        {"Up", "key_custom:C"},
        {"ZL", "mouse_right"},
    };
    config.rightMapping = {
        {"A", "key_custom:X"},
        {"B", "key_custom:Z"},
        {"C", "key_custom:W"},
        {"Home", "key_custom:s"},  // lower-case on purpose; custom key names are upper-cased when used
        {"Plus", "key_custom:Q"},
        {"R", "mouse_left"},
        {"R3", "key_custom:SHIFT"},
        {"SL", "key_space"},
        {"SR", "key_e"},
        {"X", "key_custom:C"},
        {"Y", "key_custom:CTRL"},
        {"ZR", "mouse_right"},
    };

    // Only the four directions are set here; the deadzone, radius and hysteresis numbers come from
    // StickConfig itself.
    config.leftStick = StickConfig{};
    config.leftStick.up = "key_up";
    config.leftStick.down = "key_left";  // the left stick's down and left are swapped on purpose
    config.leftStick.left = "key_down";
    config.leftStick.right = "key_right";

    config.rightStick = StickConfig{};
    config.rightStick.up = "key_up";
    config.rightStick.down = "key_down";
    config.rightStick.left = "key_left";
    config.rightStick.right = "key_right";

    config.serverPort = kDefaultServerPort;
    config.leftPairing = PairingConfig{};
    config.rightPairing = PairingConfig{};
    config.autoConnect = true;
    // Comes last, so it is handed a config whose mappings and sticks are already filled in.
    NormalizeProfiles(config);
    return config;
}

nlohmann::json ActionsCatalogJson() {
    nlohmann::json ids = nlohmann::json::array();
    for (const auto& entry : ActionCatalog()) ids.push_back(entry.id);
    return ids;
}

nlohmann::json UiSchemaJson() {
    nlohmann::json schema = nlohmann::json::object();
    schema["actions"] = ActionsCatalogJson();
    schema["defaults"] = AppConfigToJson(BuiltinDefaultConfig());
    return schema;
}

}  // namespace joycon::webgui
