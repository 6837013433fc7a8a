/*
 * Copies the arguments after the program name unchanged; without any, the list is empty.
 */
#include "app/os_services.h"

namespace joycon::app {

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

void UseUtf8Console() {}

}  // namespace joycon::app
