/*
 * Supplies the Windows output backend names and the help text that describes the same three
 * choices.
 */
#include "app/command_line.h"

namespace joycon::app {

std::vector<std::string> OutputBackendNames() { return {"auto", "sendinput", "none"}; }

std::string OutputOptionHelp() {
    return "  --output BACKEND    keyboard and mouse output: auto (default: SendInput), sendinput or\n"
           "                      none\n";
}

}  // namespace joycon::app
