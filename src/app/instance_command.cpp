/*
 * Carries a command typed on the command line to an instance that is already running and words its
 * answer. IsInstanceCommand recognises the verb, ParseInstanceCommand turns the arguments into an
 * InstanceCommand, and RunInstanceCommand sends the matching HTTP request through the requester it
 * is given, so no socket is touched here. The JSON reply then becomes text on out or err and an
 * exit status. Member lookups tolerate missing or mistyped members, because the reply comes from
 * another process.
 */
#include "app/instance_command.h"

#include <cstdint>
#include <cstdio>

#include <nlohmann/json.hpp>

namespace joycon::app {
namespace {

using nlohmann::json;

const char* const kVerbs[] = {"profile", "status", "connect", "quit"};

// The reply's body as a JSON object, or null when it is none.
json BodyOf(const InstanceReply& reply) {
    // The false turns exceptions off: malformed text gives a discarded value, which is no object
    // and so ends as null, like an array or a number would.
    json body = json::parse(reply.body, nullptr, false);
    return body.is_object() ? body : json();
}

std::string TextMember(const json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Returns a reference into object, so object must outlive the result. The static empty object
// stands in for a missing member, and looking up names in it finds nothing.
const json& ObjectMember(const json& object, const char* key) {
    static const json kNone = json::object();
    const auto it = object.find(key);
    return it != object.end() && it->is_object() ? *it : kNone;
}

std::string SideLine(const json& side) {
    std::string line = TextMember(side, "status");
    if (line.empty()) line = "unknown";
    const auto mv = side.find("batteryVoltageMv");
    // Voltage is shown just for a connected side with a positive whole number of millivolts; 3912
    // becomes "3.91 V". The percentage is nested inside, so it does not appear without a voltage.
    if (line == "connected" && mv != side.end() && mv->is_number_integer() && mv->get<std::int64_t>() > 0) {
        char volts[32];
        std::snprintf(volts, sizeof volts, "%.2f", static_cast<double>(mv->get<std::int64_t>()) / 1000.0);
        line += std::string(", battery ") + volts + " V";
        const auto percent = side.find("batteryPercentApprox");
        if (percent != side.end() && percent->is_number_integer()) {
            line += " (about " + std::to_string(percent->get<std::int64_t>()) + " %)";
        }
    }
    return line;
}

json SideJson(const json& side) {
    json out = {{"status", TextMember(side, "status")}};
    for (const char* key : {"batteryVoltageMv", "batteryPercentApprox", "deviceName"}) {
        const auto it = side.find(key);
        // A missing member is written as null, so that --json prints the same keys for both sides
        // whatever the instance sent.
        out[key] = it == side.end() ? json(nullptr) : *it;
    }
    return out;
}

int PrintStatus(const json& state, bool asJson, std::ostream& out, std::ostream& err) {
    if (!state.contains("left") || !state.contains("right")) {
        err << "The running instance answered with a state this command does not know.\n";
        return kCommandFailed;
    }
    const json& left = ObjectMember(state, "left");
    const json& right = ObjectMember(state, "right");
    const json& profile = ObjectMember(state, "profile");
    const std::string active = TextMember(profile, "active");
    const std::string layer = TextMember(profile, "layer");
    if (asJson) {
        out << json{{"left", SideJson(left)}, {"right", SideJson(right)}, {"profile", active}, {"layer", layer}}.dump()
            << "\n";
        return kCommandDone;
    }
    out << "left: " << SideLine(left) << "\n"
        << "right: " << SideLine(right) << "\n"
        << "profile: " << (active.empty() ? "(none)" : active) << "\n"
        << "layer: " << (layer.empty() ? "(base)" : layer) << "\n";
    return kCommandDone;
}

}  // namespace

bool IsInstanceCommand(const std::vector<std::string>& args) {
    if (args.empty()) return false;
    for (const char* verb : kVerbs) {
        if (args[0] == verb) return true;
    }
    return false;
}

bool ParseInstanceCommand(const std::vector<std::string>& args, InstanceCommand& command, std::string& error) {
    command = InstanceCommand{};
    if (!IsInstanceCommand(args)) {
        error = "No command for the running instance.";
        return false;
    }
    const std::string& verb = args[0];
    // Quit has no test of its own, since IsInstanceCommand let through just the four verbs. A verb
    // added to kVerbs needs a branch here, or it would end the running instance.
    command.verb = verb == "profile"   ? InstanceVerb::Profile
                   : verb == "status"  ? InstanceVerb::Status
                   : verb == "connect" ? InstanceVerb::Connect
                                       : InstanceVerb::Quit;
    const bool profile = command.verb == InstanceVerb::Profile;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Worked out again for each argument: a name and a step exclude each other, and neither
        // may come twice. "profile A B" fails at B, "profile --next A" at A.
        const bool chosen = !command.profile.empty() || command.step != 0;
        if (arg == "--config") {
            if (i + 1 == args.size()) {
                error = "--config needs the configuration file.";
                return false;
            }
            command.configPath = args[++i];
        } else if (arg == "--json" && command.verb == InstanceVerb::Status) {
            command.json = true;
        } else if ((arg == "--next" || arg == "--previous") && profile && !chosen) {
            command.step = arg == "--next" ? 1 : -1;
        } else if (profile && !chosen && !arg.empty() && arg[0] != '-') {
            // A name beginning with a dash never gets here, so a mistyped option is refused
            // instead of being taken as a profile.
            command.profile = arg;
        } else {
            error = "\"" + verb + "\" does not take \"" + arg + "\".";
            return false;
        }
    }
    if (profile && command.profile.empty() && command.step == 0) {
        error = "\"profile\" needs a profile name, --next or --previous.";
        return false;
    }
    return true;
}

int RunInstanceCommand(const InstanceCommand& command, const InstanceRequester& request, std::ostream& out,
                       std::ostream& err) {
    InstanceReply reply;
    switch (command.verb) {
        case InstanceVerb::Profile: {
            // step tells the two forms apart: 0 sends the name, while 1 or -1 sends "next" or
            // "previous" and leaves it to the instance to find the profile.
            const json body = command.step == 0 ? json{{"name", command.profile}}
                                                : json{{"step", command.step > 0 ? "next" : "previous"}};
            reply = request("POST", "/api/profile", body.dump());
            break;
        }
        case InstanceVerb::Status: reply = request("GET", "/api/state", ""); break;
        case InstanceVerb::Connect: reply = request("POST", "/api/connect", ""); break;
        case InstanceVerb::Quit: reply = request("POST", "/api/quit", ""); break;
    }
    // Status 0 is the requester's sign that no HTTP answer came, so it is tested before the body
    // is parsed.
    if (reply.status == 0) {
        err << "The running instance did not answer.\n";
        return kCommandFailed;
    }
    const json body = BodyOf(reply);
    if (body.is_null()) {
        err << "The running instance answered " << reply.status << " without a JSON object.\n";
        return kCommandFailed;
    }
    if (command.verb == InstanceVerb::Status) {
        if (reply.status != 200) {
            err << "The running instance answered " << reply.status << ".\n";
            return kCommandFailed;
        }
        return PrintStatus(body, command.json, out, err);
    }
    const auto ok = body.find("ok");
    // Success needs both status 200 and a boolean true in "ok". The order of the tests keeps
    // get<bool> from running on a missing or non-boolean member.
    if (reply.status != 200 || ok == body.end() || !ok->is_boolean() || !ok->get<bool>()) {
        const std::string why = TextMember(body, "error");
        err << (why.empty() ? "The running instance refused it (" + std::to_string(reply.status) + ")." : why) << "\n";
        // A 503 counts as a failure; a 404, or a 200 without a true "ok", counts as a refusal.
        return reply.status >= 500 ? kCommandFailed : kCommandRefused;
    }
    // A warning goes to err and leaves the exit status at done.
    if (const std::string warning = TextMember(body, "warning"); !warning.empty()) err << warning << "\n";
    if (command.verb == InstanceVerb::Profile) out << "profile: " << TextMember(body, "active") << "\n";
    return kCommandDone;
}

std::string InstanceCommandHelp() {
    return "Commands for the instance already running with the configuration (--config as above):\n"
           "  profile NAME               make the profile NAME active\n"
           "  profile --next|--previous  make the next or the previous profile of the list active\n"
           "  status [--json]            connection and battery of both controllers, active profile and layer\n"
           "  connect                    let both sides take the next controller that advertises\n"
           "  quit                       end the running instance\n"
           "Exit status of a command: 0 done, 1 no answer, 2 a malformed command, 3 no instance running,\n"
           "4 refused by the instance (the reason on standard error).\n";
}

}  // namespace joycon::app
