// The command line for a running instance: every verb against the real program, and the exit
// status of each outcome.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lifecycle_fixture.h"

namespace joycon::lifecycle_test {
namespace {

// What one finished command left behind. The status starts at -2, the value Run also reports when
// WaitExit gives no status within the limit, so a command that hangs cannot match an expected 0,
// 2, 3 or 4.
struct Outcome {
    int status = -2;
    std::string out;
    std::string err;
};

class InstanceCommands : public Lifecycle {
protected:
    // Appends the test's own configuration path to the caller's arguments, so {"status"} runs as
    // status --config <dir>/config.json and addresses the instance started on that file.
    Outcome Run(std::vector<std::string> args) {
        args.push_back("--config");
        args.push_back((dir / "config.json").string());
        // A folder of its own: a program's output files are named the same in every folder.
        const std::filesystem::path folder = dir / "command";
        std::filesystem::create_directories(folder);
        Program command(args, folder, Program::Input::DevNull);
        // The output is read after the wait, since text taken earlier could lack the last lines.
        const auto status = command.WaitExit(kStopTimeout);
        return {status.value_or(-2), command.Stdout(), command.Stderr()};
    }
};

TEST_F(InstanceCommands, EveryVerbAgainstARunningInstance) {
    WriteFile(dir / "config.json",
              R"({"profiles":{"active":"Default","list":[{"name":"Default"},{"name":"Drawing"}]}})");
    Program program(Args({"--simulate"}), dir.Path());
    const std::uint16_t port = WaitForPort();
    ASSERT_NE(port, 0);

    Outcome o = Run({"status"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("profile: Default\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("layer: (base)\n"), std::string::npos) << o.out;

    o = Run({"profile", "Drawing"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "profile: Drawing\n");
    o = Run({"status", "--json"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("\"profile\":\"Drawing\""), std::string::npos) << o.out;

    // Drawing is the last of the two profiles, so --next has to wrap round to Default; from there
    // --previous wraps back to Drawing.
    o = Run({"profile", "--next"});
    EXPECT_EQ(o.out, "profile: Default\n");
    o = Run({"profile", "--previous"});
    EXPECT_EQ(o.out, "profile: Drawing\n");

    // Refused by the instance: the reason on standard error, nothing changed.
    o = Run({"profile", "Nope"});
    EXPECT_EQ(o.status, 4);
    EXPECT_EQ(o.err, "No profile is named \"Nope\".\n");
    EXPECT_NE(Run({"status"}).out.find("profile: Drawing\n"), std::string::npos);

    o = Run({"connect"});
    EXPECT_EQ(o.status, 0) << o.err;

    o = Run({"quit"});
    EXPECT_EQ(o.status, 0) << o.err;
    ExpectStopsWithStatus(program, 0);

    // The same verb that ended with 0 above now ends with 3, because ExpectStopsWithStatus has
    // already seen the instance go.
    o = Run({"status"});
    EXPECT_EQ(o.status, 3);
    EXPECT_NE(o.err.find("No joycon2-mapper runs with the configuration"), std::string::npos) << o.err;
}

TEST_F(InstanceCommands, MalformedCommandsEndWithStatus2AndNothingRuns) {
    // No instance is started in this test, so a 2 here, rather than the 3 for a missing instance,
    // shows that the arguments are judged first.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"profile"}, {"profile", "A", "B"}, {"profile", "--next", "A"}, {"status", "--verbose"}, {"quit", "now"}}) {
        const Outcome o = Run(args);
        // Run works on its own copy of args, so {"profile"} still has a single element here and
        // args[1] has to be guarded.
        EXPECT_EQ(o.status, 2) << args[0] << " " << (args.size() > 1 ? args[1] : "");
        EXPECT_NE(o.err.find("--help"), std::string::npos) << o.err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "port"));
}

}  // namespace
}  // namespace joycon::lifecycle_test
