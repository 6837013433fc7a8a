#include "app/command_line.h"

namespace joycon::app {

std::vector<std::string> OutputBackendNames() { return {"auto", "sendinput", "none"}; }

// --adapter is still accepted, so that one command line serves both platforms, but it chooses
// nothing here and is not offered.
std::string PlatformOptionHelp() {
    return "  --output BACKEND    keyboard and mouse output: auto (default: SendInput), sendinput or\n"
           "                      none\n";
}

std::string ConfigOptionHelp() {
    return "  --config FILE       configuration file (default: config.json next to the program when\n"
           "                      that file exists, else %APPDATA%\\joycon2-mapper\\config.json)\n";
}

std::string StopHelp() { return "Stop with Enter, Ctrl+C or by closing the console window.\n"; }

}  // namespace joycon::app
