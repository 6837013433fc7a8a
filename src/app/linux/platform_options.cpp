/*
 * Holds the Linux wording of the command line help and the list of output backend names, all as
 * constant text. Nothing here probes the system, so a changed default has to be reworded here too.
 */
#include "app/command_line.h"

namespace joycon::app {

std::vector<std::string> OutputBackendNames() { return {"auto", "uinput", "xtest", "none"}; }

// Descriptions start at column 22, counted from 0, and continuation lines are indented by as many
// spaces.
std::string PlatformOptionHelp() {
    return "  --output BACKEND    keyboard and mouse output: auto (default: uinput if /dev/uinput is\n"
           "                      writable, else XTest if an X display answers, else none),\n"
           "                      uinput, xtest or none\n"
           "  --adapter hciN      the Bluetooth adapter to use (default: the first one)\n";
}

std::string ConfigOptionHelp() {
    return "  --config FILE       configuration file (default: config.json next to the program when\n"
           "                      that file exists, else $XDG_CONFIG_HOME/joycon2-mapper/config.json,\n"
           "                      ~/.config/joycon2-mapper/config.json when XDG_CONFIG_HOME is unset)\n";
}

std::string StopHelp() { return "Stop with Enter, Ctrl+C or SIGTERM.\n"; }

}  // namespace joycon::app
