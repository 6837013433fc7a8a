#pragma once
// Commands for the running instance from the command line: `profile NAME`, `profile --next`,
// `profile --previous`, `status [--json]`, `connect`, `quit`. Each is one request to the instance's
// own routes, so it is refused or done exactly as the page's would be.

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace joycon::app {

enum class InstanceVerb { Profile, Status, Connect, Quit };

struct InstanceCommand {
    InstanceVerb verb = InstanceVerb::Status;
    std::string profile;     // Profile: the name; empty with a step
    int step = 0;            // Profile: 1 next, -1 previous
    bool json = false;       // Status
    std::string configPath;  // --config: the configuration whose instance is meant; empty: the default
};

// Exit statuses.
inline constexpr int kCommandDone = 0;
inline constexpr int kCommandFailed = 1;      // the instance did not answer, or not as expected
inline constexpr int kCommandUsage = 2;       // as for a bad option
inline constexpr int kCommandNoInstance = 3;  // nothing runs with that configuration
inline constexpr int kCommandRefused = 4;     // the instance refused (an unknown profile), reason on stderr

// Whether the arguments (after the program name) begin with a verb.
bool IsInstanceCommand(const std::vector<std::string>& args);
// False with a message for a verb without what it needs, an unknown option, or a stray argument.
bool ParseInstanceCommand(const std::vector<std::string>& args, InstanceCommand& command, std::string& error);

// An answer of the instance: its HTTP status (0 when it did not answer) and body.
struct InstanceReply {
    int status = 0;
    std::string body;
};
using InstanceRequester =
    std::function<InstanceReply(const std::string& method, const std::string& path, const std::string& body)>;

// Runs the command through request; prints the outcome on out, a refusal or failure on err, and
// returns the exit status.
int RunInstanceCommand(const InstanceCommand& command, const InstanceRequester& request, std::ostream& out,
                       std::ostream& err);

// The help lines of the commands.
std::string InstanceCommandHelp();

}  // namespace joycon::app
