/*
 * Starts the program in one of two ways: arguments that begin with a verb become a command to a
 * running instance, and others are parsed as options for a new run. Exceptions from either way end
 * as a message on stderr and a failure status.
 */
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/command_line.h"
#include "app/instance_command.h"
#include "app/os_services.h"

int main(int argc, char** argv) {
    using namespace joycon::app;

    const std::vector<std::string> args = CommandLineArguments(argc, argv);
    if (IsInstanceCommand(args)) {
        SetupConsole();
        UseUtf8Console();
        try {
            return RunInstanceCommandLine(args);
        } catch (const std::exception& e) {
            std::cerr << "Failed: " << e.what() << "\n";
            return kCommandFailed;
        }
    }
    CommandLineOptions options;
    std::string error;
    // The result is kept until the console is ready to show the error, and help or version, when
    // set, win over a failed parse.
    const bool parsed = ParseCommandLine(args, options, error);
    // Embedded, a host shows the page in its own frame: no console window may appear.
    if (!options.embedded) SetupConsole();
    UseUtf8Console();
    if (options.help) {
        std::cout << HelpText();
        return 0;
    }
    if (options.version) {
        std::cout << VersionText();
        return 0;
    }
    if (!parsed) {
        std::cerr << error << "\nRun joycon2-mapper --help for the options.\n";
        return 2;
    }
    try {
        return RunApplication(options);
    } catch (const std::exception& e) {
        std::cerr << "Failed to start: " << e.what() << "\n";
        return 1;
    }
}
