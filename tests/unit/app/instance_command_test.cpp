/*
 * Checks the commands that talk to a running instance instead of starting the program. The parsing
 * test feeds word lists to ParseInstanceCommand and compares each field of the result. The others
 * go through RunWith, which parses the words, runs the command with a lambda in place of the real
 * request, and gathers the exit status, both output texts and the request in an Outcome. No server
 * is needed: each reply is a status code and a body written out in the test.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/instance_command.h"

namespace joycon::app {
namespace {

TEST(InstanceCommandLine, ParsesEachVerbAndRefusesWhatItDoesNotTake) {
    struct Case {
        std::vector<std::string> args;
        // When this is false, only a non-empty error is checked; the remaining fields of the case
        // are fillers.
        bool ok;
        InstanceVerb verb;
        std::string profile;
        // 1 for the next profile, -1 for the previous one, and 0 when a name or no profile is
        // asked for.
        int step;
        bool json;
        std::string config;
    };
    // The profile verb takes exactly one choice: a name, --next or --previous. The --json option
    // goes with status and is refused for profile and connect, and --config needs a value but may
    // stand before the choice.
    const Case cases[] = {
        {{"profile", "Drawing"}, true, InstanceVerb::Profile, "Drawing", 0, false, ""},
        {{"profile", "--next"}, true, InstanceVerb::Profile, "", 1, false, ""},
        {{"profile", "--config", "c.json", "--previous"}, true, InstanceVerb::Profile, "", -1, false, "c.json"},
        {{"status"}, true, InstanceVerb::Status, "", 0, false, ""},
        {{"status", "--json"}, true, InstanceVerb::Status, "", 0, true, ""},
        {{"connect"}, true, InstanceVerb::Connect, "", 0, false, ""},
        {{"quit", "--config", "c.json"}, true, InstanceVerb::Quit, "", 0, false, "c.json"},
        {{"profile"}, false, {}, "", 0, false, ""},
        {{"profile", "A", "B"}, false, {}, "", 0, false, ""},
        {{"profile", "--next", "--previous"}, false, {}, "", 0, false, ""},
        {{"profile", "--json"}, false, {}, "", 0, false, ""},
        {{"connect", "--json"}, false, {}, "", 0, false, ""},
        {{"quit", "--config"}, false, {}, "", 0, false, ""},
    };
    for (const Case& c : cases) {
        InstanceCommand command;
        std::string error;
        EXPECT_EQ(ParseInstanceCommand(c.args, command, error), c.ok) << c.args[0] << " " << c.args.size();
        if (!c.ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(command.verb, c.verb);
        EXPECT_EQ(command.profile, c.profile);
        EXPECT_EQ(command.step, c.step);
        EXPECT_EQ(command.json, c.json);
        EXPECT_EQ(command.configPath, c.config);
    }
    // Only a first word that is a verb makes a command: everything else starts the program.
    EXPECT_FALSE(IsInstanceCommand({}));
    // A verb in second place does not count, so this list still starts the program.
    EXPECT_FALSE(IsInstanceCommand({"--simulate", "status"}));
    EXPECT_TRUE(IsInstanceCommand({"status"}));
}

// What one run left behind. The field sent stays empty if no request was made, and holds the
// latest one if there were several.
struct Outcome {
    int status;
    std::string out;
    std::string err;
    std::string sent;  // "METHOD path body"
};

// Every request gets the same reply, whatever its path, so the tests check the request through
// sent. A failed parse is recorded but does not stop the run.
Outcome RunWith(const std::vector<std::string>& args, InstanceReply reply) {
    InstanceCommand command;
    std::string error;
    EXPECT_TRUE(ParseInstanceCommand(args, command, error)) << error;
    Outcome run;
    std::ostringstream out, err;
    run.status = RunInstanceCommand(
        command,
        [&](const std::string& method, const std::string& path, const std::string& body) {
            // The space is added only before a real body, so a request without one reads "POST
            // /api/connect" with nothing after it.
            run.sent = method + " " + path + (body.empty() ? "" : " " + body);
            return reply;
        },
        out, err);
    run.out = out.str();
    run.err = err.str();
    return run;
}

TEST(InstanceCommandRun, RequestsAndExitStatuses) {
    Outcome r = RunWith({"profile", "Drawing"}, {200, R"j({"ok":true,"active":"Drawing"})j"});
    EXPECT_EQ(r.sent, R"j(POST /api/profile {"name":"Drawing"})j");
    EXPECT_EQ(r.status, kCommandDone);
    EXPECT_EQ(r.out, "profile: Drawing\n");

    // A warning inside a successful reply goes to the error stream and leaves the exit status at
    // done.
    r = RunWith({"profile", "--previous"}, {200, R"j({"ok":true,"active":"A","warning":"not saved"})j"});
    EXPECT_EQ(r.sent, R"j(POST /api/profile {"step":"previous"})j");
    EXPECT_EQ(r.status, kCommandDone);
    EXPECT_EQ(r.err, "not saved\n");

    // The instance answered and said no, which has its own exit status apart from failure. Its
    // error text is printed with the JSON escapes resolved, and the normal output stays empty.
    r = RunWith({"profile", "Nope"}, {404, R"j({"ok":false,"error":"No profile is named \"Nope\"."})j"});
    EXPECT_EQ(r.status, kCommandRefused);
    EXPECT_EQ(r.err, "No profile is named \"Nope\".\n");
    EXPECT_EQ(r.out, "");

    r = RunWith({"connect"}, {200, R"j({"ok":true})j"});
    EXPECT_EQ(r.sent, "POST /api/connect");
    EXPECT_EQ(r.status, kCommandDone);
    r = RunWith({"quit"}, {200, R"j({"ok":true})j"});
    EXPECT_EQ(r.sent, "POST /api/quit");

    // No answer, or one that is not the instance's: a failure, never success.
    EXPECT_EQ(RunWith({"quit"}, {0, ""}).status, kCommandFailed);
    EXPECT_EQ(RunWith({"status"}, {200, "<html>"}).status, kCommandFailed);
    // Valid JSON is not enough: a reply without the expected state counts as no usable answer.
    EXPECT_EQ(RunWith({"status"}, {200, R"j({"unrelated":1})j"}).status, kCommandFailed);
    // Unlike the 404 above, a 500 counts as a failure and not as a refusal.
    EXPECT_EQ(RunWith({"connect"}, {500, R"j({"ok":false})j"}).status, kCommandFailed);
}

TEST(InstanceCommandRun, StatusAsTextAndJson) {
    // The right side has no deviceName and a null percentage, to show how absent values come out
    // in both forms.
    const InstanceReply state{200, R"j({"left":{"status":"connected","batteryVoltageMv":3850,"batteryPercentApprox":64,
        "deviceName":"Joy-Con 2 (L)"},"right":{"status":"disconnected","batteryVoltageMv":0,"batteryPercentApprox":null},
        "profile":{"active":"Games","layer":"Fn"}})j"};
    Outcome r = RunWith({"status"}, state);
    EXPECT_EQ(r.sent, "GET /api/state");
    EXPECT_EQ(r.status, kCommandDone);
    // Millivolts are printed as volts with two decimals, so 3850 becomes 3.85 V. A disconnected
    // side shows no battery, although the reply carries a voltage of 0 for it.
    EXPECT_EQ(r.out,
              "left: connected, battery 3.85 V (about 64 %)\n"
              "right: disconnected\n"
              "profile: Games\n"
              "layer: Fn\n");
    r = RunWith({"status", "--json"}, state);
    // The JSON form is not the reply passed through: profile.active and profile.layer move to the
    // top level as "profile" and "layer", the missing deviceName becomes null, and keys come in
    // alphabetical order.
    EXPECT_EQ(r.out,
              R"j({"layer":"Fn","left":{"batteryPercentApprox":64,"batteryVoltageMv":3850,"deviceName":"Joy-Con 2 (L)",)j"
              R"j("status":"connected"},"profile":"Games","right":{"batteryPercentApprox":null,"batteryVoltageMv":0,)j"
              R"j("deviceName":null,"status":"disconnected"}})j"
              "\n");
}

}  // namespace
}  // namespace joycon::app
