// The configuration file across the program's life: kept aside when unreadable, read in part, and
// what the program stores in it surviving a restart.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include <nlohmann/json.hpp>

#include "lifecycle_fixture.h"


namespace joycon::lifecycle_test {
namespace {

TEST_F(Lifecycle, AnUnreadableConfigurationIsKeptAsideAndShown) {
    // Two things make this invalid JSON: the // comment and the comma before the closing brace.
    // The port 8080 is a marker: the new file must hold 17777 instead, which shows that nothing
    // was taken over from the broken text.
    const std::string broken = "{\"server\":{\"port\":8080}, // my notes\n}";
    WriteFile(dir / "config.json", broken);
    Program program(Args({"--simulate"}), dir.Path());
    const std::uint16_t port = WaitForPort();
    // The checks below look at the folder and the output once, without waiting, so they rely on
    // the start having got as far as the running line.
    ASSERT_TRUE(program.WaitForStdout(RunningLine(port), kStartTimeout)) << program.Stdout();
    std::filesystem::path kept;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        // rfind with position 0 tests for a prefix. The rest of the name is not known in advance,
        // hence the search through the folder.
        if (entry.path().filename().string().rfind("config.unreadable-", 0) == 0) kept = entry.path();
    }
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(ReadFile(kept), broken);
    EXPECT_NE(ReadFile(dir / "config.json").find("\"port\": 17777"), std::string::npos) << ReadFile(dir / "config.json");
    // The match stops at the opening parenthesis, which leaves the wording of the parse error
    // free.
    EXPECT_NE(program.Stdout().find("Configuration file " + (dir / "config.json").string() + " could not be read ("),
              std::string::npos)
        << program.Stdout();
    EXPECT_NE(program.Stdout().find("it was kept as " + kept.string() + ", and the program starts on defaults.\n"),
              std::string::npos)
        << program.Stdout();
    const std::string system = Http(port, "GET", "/api/system");
    EXPECT_NE(system.find("\"keptAs\":\"" + kept.string() + "\""), std::string::npos) << system;
    EXPECT_NE(system.find("\"unreadable\":\"" + (dir / "config.json").string() + "\""), std::string::npos) << system;
    program.Signal(SIGTERM);
    ExpectStopsWithStatus(program, 0);
}

// One binding the reader refuses costs only itself: the pairing and the profiles stay in force,
// the start-up line and the page name what was left out, and the file as it was is kept aside.
TEST_F(Lifecycle, ABadBindingIsLeftOutAndTheRestIsKept) {
    // In the right controller's bindings A is accepted and Q is refused. The pairing and the
    // profile rule come after the bad entry, so finding them later shows that reading went on past
    // it.
    const std::string edited = R"json({"bindings": {"right": {"A": "key_a", "Q": "key_q"}},
        "pairing": {"left": {"paired": true, "controllerAddress": "AA:BB:CC:DD:EE:01"}},
        "profiles": {"list": [{"name": "Default"}, {"name": "Game", "rules": [{"title": "game"}]}]}})json";
    WriteFile(dir / "config.json", edited);
    Program program(Args({"--simulate"}), dir.Path());
    const std::uint16_t port = WaitForPort();
    ASSERT_TRUE(program.WaitForStdout(RunningLine(port), kStartTimeout)) << program.Stdout();
    std::filesystem::path kept;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        if (entry.path().filename().string().rfind("config.unreadable-", 0) == 0) kept = entry.path();
    }
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(ReadFile(kept), edited);
    // The backslashes are part of this string: it is compared with raw JSON text from the server,
    // where quotes inside a string are escaped. The line on standard output has the plain quotes.
    const std::string dropped = "bindings.right: \\\"Q\\\" is not a source of the right controller";
    EXPECT_NE(program.Stdout().find("Configuration file " + (dir / "config.json").string() +
                                    " was read without what it refused (bindings.right: \"Q\" is not a source of the right "
                                    "controller); the file as it was is kept as " + kept.string() +
                                    ", and the rest is in force.\n"),
              std::string::npos)
        << program.Stdout();

    const auto config = nlohmann::json::parse(ReadFile(dir / "config.json"));
    EXPECT_EQ(config["pairing"]["left"]["controllerAddress"], "AA:BB:CC:DD:EE:01");
    EXPECT_EQ(config["profiles"]["list"][1]["rules"][0]["title"], "game");
    // The short form "key_a" is written back as {"press": "key_a"}. Comparing the whole object
    // also proves that Q is gone, which a look at A alone would not.
    EXPECT_EQ(config["bindings"]["right"], (nlohmann::json{{"A", {{"press", "key_a"}}}}));

    const std::string system = Http(port, "GET", "/api/system");
    // This compares text, not parsed values, so it depends on compact output with the keys in
    // alphabetical order. The empty reason and unreadable fields tell a file read in part from one
    // that could not be read at all.
    EXPECT_NE(system.find("\"config\":{\"dropped\":[\"" + dropped + "\"],\"keptAs\":\"" + kept.string() +
                          "\",\"reason\":\"\",\"unreadable\":\"\"}"),
              std::string::npos)
        << system;
    program.Signal(SIGTERM);
    ExpectStopsWithStatus(program, 0);
}

// A second start on the same configuration shows the running one instead of fighting it for the
// controllers; the lock goes with the process, however it ends.

nlohmann::json Body(const std::string& response) {
    // The body begins four characters after the start of the first blank line. Without a blank
    // line, as in an empty response, the result is null; a body that is not JSON gives a discarded
    // value instead of an exception. Neither is an object, so WaitForState simply asks again.
    const auto start = response.find("\r\n\r\n");
    if (start == std::string::npos) return nullptr;
    return nlohmann::json::parse(response.substr(start + 4), nullptr, false);
}

// Polls the state document until check holds for it.
bool WaitForState(std::uint16_t port, const std::function<bool(const nlohmann::json&)>& check,
                  std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    // The deadline is looked at only between requests, so a slow last request can run past the
    // timeout, and a timeout of zero returns false without asking once.
    while (std::chrono::steady_clock::now() < end) {
        const nlohmann::json state = Body(Http(port, "GET", "/api/state"));
        // is_object has to come first: the checks look up members by name, which throws on a value
        // such as a discarded one.
        if (state.is_object() && check(state)) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

TEST_F(Lifecycle, GyroCalibrationIsStoredForTheControllerAndSurvivesARestart) {
    const auto connected = [](const nlohmann::json& state) { return state["right"]["status"] == "connected"; };
    std::string address;
    {
        // The block ends the first Program's life before the second one is started on the same
        // folder and configuration.
        Program program(Args({"--simulate", "--embedded"}), dir.Path());
        const std::uint16_t port = WaitForPort();
        // The answer to the connect request is not examined; the state document polled next tells
        // when the controller is there.
        Http(port, "POST", "/api/connect");
        ASSERT_TRUE(WaitForState(port, connected, 10s));
        const std::string started =
            Http(port, "POST", "/api/gyro/calibrate/right", R"({"kind":"still","action":"start"})");
        // This answer only says that the calibration was started. Its end shows in the state
        // document, which the next step polls for "done".
        EXPECT_EQ(Body(started), nlohmann::json::parse(R"({"ok":true})")) << started;
        EXPECT_TRUE(WaitForState(
            port, [](const nlohmann::json& s) { return s["gyro"]["right"]["calibration"]["state"] == "done"; }, 10s));

        // The file is read while the program still runs, so the calibration must be stored by the
        // time the state says "done", not first at exit.
        const nlohmann::json saved = nlohmann::json::parse(ReadFile(dir / "config.json"));
        const nlohmann::json& calibrations = saved["gyro"]["calibrations"];
        // Only the right controller was calibrated, hence one entry. The assertion is fatal
        // because begin() below needs an element to refer to.
        ASSERT_EQ(calibrations.size(), 1u) << saved.dump();
        address = calibrations.begin().key();
        EXPECT_EQ(calibrations.begin().value()["bias"].size(), 3u);
        Http(port, "POST", "/api/quit");
        ExpectStopsWithStatus(program, 0);
    }
    // A port file left by the first run could be taken for the second run's, and the requests
    // would then go to a port nobody serves.
    std::filesystem::remove(dir / "port");
    Program program(Args({"--simulate", "--embedded"}), dir.Path());
    const std::uint16_t port = WaitForPort();
    // Asked before any controller connects, so the address can only have come from the stored
    // file.
    EXPECT_EQ(Body(Http(port, "GET", "/api/config"))["gyro"]["calibrations"].begin().key(), address);
    Http(port, "POST", "/api/connect");
    ASSERT_TRUE(WaitForState(port, connected, 10s));
    // No calibration is started in this run, so a calibrated right side has to come from the
    // stored entry.
    EXPECT_TRUE(WaitForState(port, [](const nlohmann::json& s) { return s["gyro"]["right"]["biasCalibrated"] == true; }, 2s));
    // Here the timeout is the expected result: the left side is watched for the full 200 ms and
    // must not pick up the right one's calibration.
    EXPECT_FALSE(WaitForState(port, [](const nlohmann::json& s) { return s["gyro"]["left"]["biasCalibrated"] == true; }, 200ms));
    Http(port, "POST", "/api/quit");
    ExpectStopsWithStatus(program, 0);
}

// A process id that named a process which has ended.

}  // namespace
}  // namespace joycon::lifecycle_test
