#pragma once
// The program's command line.

#include <cstdint>
#include <string>
#include <vector>

namespace joycon::app {

struct CommandLineOptions {
    bool embedded = false;
    bool portGiven = false;
    std::uint16_t port = 0;
    std::string portFile;
    std::string configPath;  // empty: config.json next to the executable
    std::uint32_t parentPid = 0;

    bool simulate = false;
    bool scenarioGiven = false;
    std::string scenarioPath;
    bool noBrowser = false;
    bool noTray = false;
    std::string output = "auto";  // --output: "auto", one of the platform's OutputBackendNames, or "none"
    std::string adapter;          // --adapter hciN; empty: the first Bluetooth adapter
    bool help = false;
    bool version = false;
};

// args are the arguments after the program name. Options match whole arguments, case-sensitive;
// unknown arguments are ignored, a value option that is the last argument is ignored, and a
// repeated option keeps its last value. Returns false with a message when a --port or
// --parent-pid value has no leading digits or does not fit, or an --output or --adapter value is
// not one the program knows; options holds everything else.
bool ParseCommandLine(const std::vector<std::string>& args, CommandLineOptions& options,
                      std::string& error);

// Reads a number the way the command line does: leading white space, an optional sign, then
// digits up to the first other character ("8080abc" is 8080). Nothing when there are no digits
// or the value is outside [0, max].
bool ParseLeadingNumber(const std::string& text, std::uint64_t max, std::uint64_t& value);

std::string HelpText();
std::string VersionText();

// What --output takes on this platform: every name in order, "auto" first and "none" last.
std::vector<std::string> OutputBackendNames();
// The help lines of the options whose meaning depends on the platform, and how to stop.
std::string PlatformOptionHelp();
// The --config line of the help: where the configuration is when the option is not given.
std::string ConfigOptionHelp();
std::string StopHelp();

}  // namespace joycon::app
