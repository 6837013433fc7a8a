#pragma once
// Where the configuration file lives. A portable copy keeps config.json next to the executable;
// an installed program cannot write there and keeps it in the user's configuration folder.

#include <filesystem>
#include <functional>

namespace joycon::app {

struct ConfigLocationInputs {
    std::filesystem::path option;            // --config; empty when not given
    std::filesystem::path executableFolder;  // empty when the system cannot tell
    std::filesystem::path userConfigFolder;  // e.g. ~/.config; empty when there is none
    std::function<bool(const std::filesystem::path&)> exists;
};

// --config when given; else config.json next to the executable when that file exists; else
// <user configuration folder>/joycon2-mapper/config.json; else config.json next to the executable.
std::filesystem::path ChooseConfigPath(const ConfigLocationInputs& inputs);

}  // namespace joycon::app
