#include "app/config_location.h"

namespace joycon::app {

std::filesystem::path ChooseConfigPath(const ConfigLocationInputs& inputs) {
    if (!inputs.option.empty()) return inputs.option;
    const std::filesystem::path portable = inputs.executableFolder / "config.json";
    if (!inputs.executableFolder.empty() && inputs.exists && inputs.exists(portable)) return portable;
    if (!inputs.userConfigFolder.empty()) return inputs.userConfigFolder / "joycon2-mapper" / "config.json";
    return portable;  // a bare name (the working folder) when the executable's folder is unknown
}

}  // namespace joycon::app
