/*
 * Turns the arguments into CommandLineOptions and builds the help and version texts.
 * ParseCommandLine walks the arguments once, from left to right, writing into the options the
 * caller passes and leaving untouched what no argument names, so defaults come from the caller's
 * struct. Numbers go through ParseLeadingNumber, while output names are checked against the
 * platform's own list. A bad value does not stop the walk: its message is kept until the end, and
 * one message at most is reported.
 */
#include "app/command_line.h"

#include <algorithm>
#include <limits>

#include "app/instance_command.h"

#ifndef JOYCON_VERSION
// Used when the build defines no version of its own.
#define JOYCON_VERSION "0.0.0"
#endif

namespace joycon::app {
namespace {

// The six characters the C locale counts as white space, compared directly so that neither the
// locale nor a negative char value matters.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// "a, b or c"
std::string ListOfNames(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
        text += names[i];
    }
    return text;
}

// Accepts "hci" followed by one to five digits: the length limits of 4 and 8 include the three
// letters. "hci" alone fails on length, "hci0x" on the search for a non-digit from index 3.
bool IsAdapterName(const std::string& text) {
    if (text.size() < 4 || text.size() > 8 || text.compare(0, 3, "hci") != 0) return false;
    return text.find_first_not_of("0123456789", 3) == std::string::npos;
}

}  // namespace

bool ParseLeadingNumber(const std::string& text, std::uint64_t max, std::uint64_t& value) {
    std::size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const std::size_t firstDigit = i;
    std::uint64_t magnitude = 0;
    bool overflow = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const unsigned digit = static_cast<unsigned>(text[i] - '0');
        // Tests before multiplying, since unsigned arithmetic would wrap silently. The largest
        // 64-bit value is 18446744073709551615: after 1844674407370955161 a digit 5 still fits,
        // but for a 6 the limit drops to 1844674407370955160 and overflow is set. The flag stays
        // set while the remaining digits are skipped.
        if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
            overflow = true;
        } else {
            magnitude = magnitude * 10 + digit;
        }
    }
    // An empty digit run covers "", "abc" and a lone sign. value is written only on success, so a
    // failed call leaves the caller's variable as it was.
    if (i == firstDigit || overflow || magnitude > max) return false;
    // "-0" passes as 0; "-5" is refused here.
    if (negative && magnitude != 0) return false;
    value = magnitude;
    return true;
}

bool ParseCommandLine(const std::vector<std::string>& args, CommandLineOptions& options,
                      std::string& error) {
    error.clear();
    // One message per checked option, so that a later valid --port clears a port error without
    // hiding an --adapter error.
    std::string portError;
    std::string pidError;
    std::string outputError;
    std::string adapterError;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == "--embedded") {
            options.embedded = true;
        } else if (arg == "--simulate") {
            options.simulate = true;
        } else if (arg == "--no-browser") {
            options.noBrowser = true;
        } else if (arg == "--no-tray") {
            options.noTray = true;
        } else if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (!hasValue) {
            // A value option as the last argument is ignored, like any unknown argument.
        } else if (arg == "--port") {
            // hasValue was checked above, so the next index exists. Advancing i also keeps the
            // value from being read as an option: in "--port --embedded" the second word is a bad
            // port number and embedded stays unset.
            const std::string& text = args[++i];
            std::uint64_t value = 0;
            if (ParseLeadingNumber(text, std::numeric_limits<std::uint16_t>::max(), value)) {
                options.portGiven = true;
                options.port = static_cast<std::uint16_t>(value);
                portError.clear();
            } else {
                portError = "Invalid --port value " + Quoted(text) +
                            ": expected a port number from 0 to 65535.";
            }
        } else if (arg == "--parent-pid") {
            const std::string& text = args[++i];
            std::uint64_t value = 0;
            if (ParseLeadingNumber(text, std::numeric_limits<std::uint32_t>::max(), value)) {
                options.parentPid = static_cast<std::uint32_t>(value);
                pidError.clear();
            } else {
                pidError = "Invalid --parent-pid value " + Quoted(text) +
                           ": expected a process id from 0 to 4294967295.";
            }
        } else if (arg == "--port-file") {
            options.portFile = args[++i];
        } else if (arg == "--config") {
            options.configPath = args[++i];
        } else if (arg == "--output") {
            const std::string& text = args[++i];
            const std::vector<std::string> names = OutputBackendNames();
            if (std::find(names.begin(), names.end(), text) != names.end()) {
                options.output = text;
                outputError.clear();
            } else {
                outputError = "Invalid --output value " + Quoted(text) + ": expected " + ListOfNames(names) + ".";
            }
        } else if (arg == "--adapter") {
            const std::string& text = args[++i];
            if (IsAdapterName(text)) {
                options.adapter = text;
                adapterError.clear();
            } else {
                adapterError = "Invalid --adapter value " + Quoted(text) + ": expected hci and a number, such as hci0.";
            }
        } else if (arg == "--scenario") {
            options.scenarioPath = args[++i];
            options.scenarioGiven = true;
            options.simulate = true;
        }
    }
    // A later valid value replaces an earlier bad one, as for any repeated option.
    error = !portError.empty() ? portError : !pidError.empty() ? pidError : !outputError.empty() ? outputError : adapterError;
    // With several bad values, error holds the first message in the order port, parent process,
    // output, adapter, whatever their order in the arguments.
    return error.empty();
}

std::string HelpText() {
    // The helpers' texts are spliced between option lines, so ConfigOptionHelp and
    // PlatformOptionHelp must end with a line feed of their own, or the next option would continue
    // their last line.
    return "Usage: joycon2-mapper [options]\n"
           "  or:  joycon2-mapper profile NAME|--next|--previous [--config FILE]\n"
           "  or:  joycon2-mapper status [--json] [--config FILE]\n"
           "  or:  joycon2-mapper connect|quit [--config FILE]\n"
           "\n"
           "Turns a pair of Joy-Con 2 controllers into a keyboard and mouse, configured through a\n"
           "web page served on 127.0.0.1.\n"
           "\n"
           "Options:\n"
           "  --simulate          use simulated controllers (one left, one right) instead of Bluetooth\n"
           "  --scenario FILE     simulator scenario file (JSON); implies --simulate\n"
           "  --port N            port of the web page at start (0: the system chooses one)\n"
           + ConfigOptionHelp() +
           "  --no-browser        do not open the page in the browser\n"
           "  --no-tray           show no icon in the desktop's tray\n"
           + PlatformOptionHelp() +
           "  --embedded          run under a host application: no browser, no port follow,\n"
           "                      Enter does not stop the program\n"
           "  --port-file FILE    write the web server's port to FILE once it listens\n"
           "  --parent-pid PID    end 10 s after process PID has ended\n"
           "  --help              print this help and exit\n"
           "  --version           print the version and exit\n"
           "\n" + StopHelp() + "\n" + InstanceCommandHelp();
}

std::string VersionText() { return std::string("joycon2-mapper ") + JOYCON_VERSION + "\n"; }

}  // namespace joycon::app
