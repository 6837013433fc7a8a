/*
 * Supplies the fixed list of Linux output backend names and their help text, which must be kept in
 * step by hand.
 */
#include "app/command_line.h"

namespace joycon::app {

std::vector<std::string> OutputBackendNames() { return {"auto", "uinput", "xtest", "none"}; }

std::string OutputOptionHelp() {
    return "  --output BACKEND    keyboard and mouse output: auto (default: uinput if /dev/uinput is\n"
           "                      writable, else XTest if an X display answers, else none),\n"
           "                      uinput, xtest or none\n";
}

}  // namespace joycon::app
