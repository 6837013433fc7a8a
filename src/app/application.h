#pragma once
// The program's run: start-up, the wait loop and the orderly shutdown.

#include <string>
#include <vector>

#include "app/command_line.h"

namespace joycon::app {

// Returns the exit status: 0 after a stop request (Enter, Ctrl+C, SIGTERM), 1 when the start-up
// or a port switch failed. The quit route and the parent watcher end the process themselves.
// Throws when a part of the system cannot be started (for example a thread).
int RunApplication(const CommandLineOptions& options);

// A command for the running instance (`profile`, `status`, `connect`, `quit`); returns its exit
// status (app/instance_command.h).
int RunInstanceCommandLine(const std::vector<std::string>& args);

}  // namespace joycon::app
