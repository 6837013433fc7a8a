// The program's life as a user or a host application sees it: options, start-up lines, the port
// file, port follow, the ways it stops and its exit status.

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

#include "lifecycle_harness.h"

namespace joycon::lifecycle_test {
namespace {

using namespace std::chrono_literals;

constexpr auto kStartTimeout = 10s;
constexpr auto kStopTimeout = 10s;

std::string RunningLine(std::uint16_t port) {
    return "Web GUI running at http://127.0.0.1:" + std::to_string(port) + "/\nPress Enter to stop.\n";
}

std::string MakeUrl(std::uint16_t port) { return "http://127.0.0.1:" + std::to_string(port) + "/"; }

std::string MovedLine(std::uint16_t port) {
    return "Web GUI moved to http://127.0.0.1:" + std::to_string(port) + "/\n";
}

class Lifecycle : public ::testing::Test {
protected:
    std::vector<std::string> Args(std::vector<std::string> extra) const {
        std::vector<std::string> args = {"--no-browser", "--config", (dir / "config.json").string(),
                                         "--port-file", (dir / "port").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
    // The port the program reports through its port file.
    std::uint16_t WaitForPort() const {
        const auto text = WaitForFile(dir / "port", kStartTimeout);
        EXPECT_TRUE(text) << "no port file";
        return text ? static_cast<std::uint16_t>(std::stoi(*text)) : 0;
    }
    void ExpectStopsWithStatus(Program& program, int status) {
        const auto exit = program.WaitExit(kStopTimeout);
        ASSERT_TRUE(exit) << "still running; stderr: " << program.Stderr();
        EXPECT_EQ(*exit, status) << program.Stderr();
    }

    TempDir dir;
};

TEST_F(Lifecycle, HelpAndVersion) {
    Program help({"--help", "--port", "nonsense"}, dir.Path());
    ExpectStopsWithStatus(help, 0);
    for (const char* option : {"--simulate", "--scenario", "--no-browser", "--embedded", "--port",
                               "--port-file", "--config", "--parent-pid", "--version"}) {
        EXPECT_NE(help.Stdout().find(option), std::string::npos) << option;
    }
    // The configuration's real default: beside the program only when a file is there.
    EXPECT_NE(help.Stdout().find("config.json next to the program when\n"), std::string::npos) << help.Stdout();
#ifndef _WIN32
    EXPECT_NE(help.Stdout().find("$XDG_CONFIG_HOME/joycon2-mapper/config.json"), std::string::npos) << help.Stdout();
#endif

    Program version({"--version"}, dir.Path());
    ExpectStopsWithStatus(version, 0);
    EXPECT_EQ(version.Stdout().rfind("joycon2-mapper ", 0), 0u) << version.Stdout();
    EXPECT_FALSE(std::filesystem::exists(dir / "config.json"));
}

TEST_F(Lifecycle, BadNumbersEndStartUpWithStatus2) {
    const std::vector<std::vector<std::string>> cases = {
        {"--port", "abc"}, {"--port", "65536"}, {"--port", "-1"}, {"--parent-pid", "x"}, {"--parent-pid", "-2"}};
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        Program program(Args({"--simulate", args[0], args[1]}), dir.Path());
        ExpectStopsWithStatus(program, 2);
        EXPECT_NE(program.Stderr().find(args[0]), std::string::npos) << program.Stderr();
        EXPECT_FALSE(std::filesystem::exists(dir / "port"));
    }
}

TEST_F(Lifecycle, BadScenarioEndsStartUpWithStatus1) {
    WriteFile(dir / "broken.json", "{ not json");
    for (const std::string& file : {(dir / "missing.json").string(), (dir / "broken.json").string()}) {
        SCOPED_TRACE(file);
        Program program(Args({"--scenario", file}), dir.Path());
        ExpectStopsWithStatus(program, 1);
        EXPECT_NE(program.Stderr().find("scenario"), std::string::npos) << program.Stderr();
        EXPECT_FALSE(std::filesystem::exists(dir / "port"));
    }
}

TEST_F(Lifecycle, EmbeddedUsesTheSystemsPortAndOnlyEndsWhenTold) {
    const std::uint16_t configured = FreePort();
    WriteFile(dir / "config.json", "{\"server\":{\"port\":" + std::to_string(configured) + "}}");
    Program program(Args({"--embedded", "--simulate"}), dir.Path());
    const std::uint16_t port = WaitForPort();
    ASSERT_NE(port, 0);
    EXPECT_NE(port, configured);
    EXPECT_EQ(ReadFile(dir / "port"), std::to_string(port));  // digits only, no newline
    ASSERT_TRUE(program.WaitForStdout(RunningLine(port), kStartTimeout)) << program.Stdout();
    EXPECT_TRUE(Listening(port));

    // Neither Enter nor a new configured port moves or stops an embedded program.
    program.WriteStdin("\n");
    const std::uint16_t other = FreePort();
    EXPECT_NE(Http(port, "POST", "/api/config/replace", "{\"server\":{\"port\":" + std::to_string(other) + "}}")
                  .find("{\"ok\":true}"),
              std::string::npos);
    std::this_thread::sleep_for(400ms);
    EXPECT_TRUE(program.Running());
    EXPECT_TRUE(Listening(port));
    EXPECT_EQ(program.Stdout().find("moved"), std::string::npos);

    program.Signal(SIGTERM);
    ExpectStopsWithStatus(program, 0);
    EXPECT_FALSE(Listening(port));
}

TEST_F(Lifecycle, StandAloneFollowsTheConfiguredPortAndStopsOnEnter) {
    const std::uint16_t configured = FreePort();
    WriteFile(dir / "config.json", "{\"server\":{\"port\":" + std::to_string(configured) + "}}");
    Program program(Args({"--simulate", "--port", "0"}), dir.Path());
    ASSERT_TRUE(program.WaitForStdout(MovedLine(configured), kStartTimeout)) << program.Stdout() << program.Stderr();
    EXPECT_TRUE(Listening(configured));
    EXPECT_EQ(ReadFile(dir / "port"), std::to_string(configured));  // rewritten after the move

    const std::uint16_t next = FreePort();
    Http(configured, "POST", "/api/config/replace", "{\"server\":{\"port\":" + std::to_string(next) + "}}");
    ASSERT_TRUE(program.WaitForStdout(MovedLine(next), 5s)) << program.Stdout();
    EXPECT_TRUE(Listening(next));
    EXPECT_FALSE(Listening(configured));

    // A partial line holds nothing up; the line feed stops it.
    program.WriteStdin("sto");
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(program.Running());
    program.WriteStdin("p\n");
    ExpectStopsWithStatus(program, 0);
    EXPECT_FALSE(Listening(next));
}

TEST_F(Lifecycle, SignalsStopWithStatus0AndEndOfInputDoesNot) {
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        std::filesystem::remove(dir / "port");
        // Started without controllers of any kind: the start-up says what it waits for and how to try
        // virtual ones.
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/joycon-test-bus", 1);
        Program program(Args({"--port", "0", "--embedded"}), dir.Path(), Program::Input::DevNull);
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        const std::uint16_t port = WaitForPort();
        ASSERT_TRUE(program.WaitForStdout(RunningLine(port), kStartTimeout));
        EXPECT_NE(program.Stdout().find("Bluetooth: BlueZ, waiting until it can be used: the system D-Bus cannot be reached ("),
                  std::string::npos) << program.Stdout();
        EXPECT_NE(program.Stdout().find("(start with --simulate to try the program with virtual controllers)"),
                  std::string::npos) << program.Stdout();
        std::this_thread::sleep_for(300ms);
        EXPECT_TRUE(program.Running());
        program.Signal(signal);
        ExpectStopsWithStatus(program, 0);
        EXPECT_FALSE(Listening(port));
    }
    // Stand-alone with stdin at its end from the start.
    std::filesystem::remove(dir / "port");
    std::filesystem::remove(dir / "config.json");
    WriteFile(dir / "config.json", "{\"server\":{\"port\":" + std::to_string(FreePort()) + "}}");
    Program standAlone(Args({"--simulate"}), dir.Path(), Program::Input::DevNull);
    WaitForPort();
    std::this_thread::sleep_for(400ms);
    EXPECT_TRUE(standAlone.Running());
    standAlone.Signal(SIGTERM);
    ExpectStopsWithStatus(standAlone, 0);
}

TEST_F(Lifecycle, StartUpFailuresEndWithStatus1) {
    // The port is taken.
    const int holder = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(holder, 1), 0);
    socklen_t length = sizeof address;
    getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
    const std::uint16_t taken = ntohs(address.sin_port);
    {
        Program program(Args({"--simulate", "--port", std::to_string(taken)}), dir.Path());
        ExpectStopsWithStatus(program, 1);
        EXPECT_NE(program.Stderr().find("Failed to start Web GUI server: "), std::string::npos) << program.Stderr();
    }
    close(holder);

    // The port file cannot be written.
    Program program({"--no-browser", "--simulate", "--embedded", "--config", (dir / "config.json").string(),
                     "--port-file", (dir / "no such folder" / "port").string()},
                    dir.Path());
    ExpectStopsWithStatus(program, 1);
    EXPECT_NE(program.Stderr().find("Failed to write port file.\n"), std::string::npos) << program.Stderr();
}

// A listening socket of the test's own on a system-chosen port.
class HeldPort {
public:
    HeldPort() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(fd_, 1);
        socklen_t length = sizeof address;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~HeldPort() { close(fd_); }
    std::uint16_t Port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

TEST_F(Lifecycle, PortsThatCannotBeUsedNeverStopTheProgram) {
    const HeldPort configured, switched;
    WriteFile(dir / "config.json", "{\"server\":{\"port\":" + std::to_string(configured.Port()) + "}}");
    Program program(Args({"--simulate"}), dir.Path());
    const std::uint16_t port = WaitForPort();
    ASSERT_NE(port, 0);
    EXPECT_NE(port, configured.Port());
    ASSERT_TRUE(program.WaitForStdout(RunningLine(port), kStartTimeout)) << program.Stdout();
    EXPECT_NE(program.Stdout().find("Configured port " + std::to_string(configured.Port()) +
                                    " cannot be used (Address already in use); serving on port " +
                                    std::to_string(port) + " instead.\n"),
              std::string::npos)
        << program.Stdout();
    EXPECT_NE(Http(port, "GET", "/api/state").find("200 OK"), std::string::npos);

    // A later switch to a port in use leaves the server where it is and tells the page.
    const std::string body = "{\"server\":{\"port\":" + std::to_string(switched.Port()) + "}}";
    ASSERT_NE(Http(port, "POST", "/api/config/replace", body).find("200 OK"), std::string::npos);
    std::string state;
    for (int i = 0; i < 40; ++i) {
        std::this_thread::sleep_for(500ms);  // the server moves only after quiet spells
        state = Http(port, "GET", "/api/state");
        if (state.find("portSwitchFailed") != std::string::npos) break;
    }
    EXPECT_NE(state.find("\"code\":\"portSwitchFailed\",\"id\":1,\"port\":" + std::to_string(switched.Port()) +
                         ",\"reason\":\"Address already in use\""),
              std::string::npos)
        << state;
    EXPECT_TRUE(program.Running());
    EXPECT_NE(program.Stderr().find("Cannot move the Web GUI to port " + std::to_string(switched.Port())),
              std::string::npos)
        << program.Stderr();

    // Naming another port tries again.
    const std::uint16_t free = FreePort();
    Http(port, "POST", "/api/config/replace", "{\"server\":{\"port\":" + std::to_string(free) + "}}");
    EXPECT_TRUE(program.WaitForStdout(MovedLine(free), kStartTimeout)) << program.Stdout();
    EXPECT_NE(Http(free, "GET", "/api/state").find("200 OK"), std::string::npos);
    program.Signal(SIGTERM);
    ExpectStopsWithStatus(program, 0);
}

// Pages polling side by side never leave the server a quiet spell: it moves all the same, soon.
TEST_F(Lifecycle, APortChangeIsFollowedWhilePagesKeepPolling) {
    const std::uint16_t port = FreePort();
    WriteFile(dir / "config.json", "{\"server\":{\"port\":" + std::to_string(port) + "}}");
    Program program(Args({"--simulate"}), dir.Path());
    ASSERT_TRUE(program.WaitForStdout(RunningLine(port), kStartTimeout)) << program.Stdout();
    std::atomic<bool> polling{true};
    std::vector<std::thread> pages;
    for (int i = 0; i < 2; ++i) {
        pages.emplace_back([&] {
            while (polling) Http(port, "GET", "/api/state");  // back to back: never a quiet spell
        });
    }
    const std::uint16_t next = FreePort();
    Http(port, "POST", "/api/config/replace", "{\"server\":{\"port\":" + std::to_string(next) + "}}");
    const bool moved = program.WaitForStdout(MovedLine(next), 15s);
    polling = false;
    for (auto& page : pages) page.join();
    ASSERT_TRUE(moved) << program.Stdout();
    EXPECT_NE(Http(next, "GET", "/api/state").find("200 OK"), std::string::npos);
    program.Signal(SIGTERM);
    ExpectStopsWithStatus(program, 0);
}

// The configured port stayed busy: once fallen back, the program does not try it again on its
// own, so no failed move is reported. Its loop looks at the port as soon as it starts waiting; the
// move to a free port below comes after that look, so by its line any retry would have shown.
TEST_F(Lifecycle, AfterTheStartUpFallbackTheProgramStaysQuiet) {
    const HeldPort configured;
    WriteFile(dir / "config.json", "{\"server\":{\"port\":" + std::to_string(configured.Port()) + "}}");
    Program program(Args({"--simulate"}), dir.Path());
    const std::uint16_t port = WaitForPort();
    ASSERT_TRUE(program.WaitForStdout(RunningLine(port), kStartTimeout)) << program.Stdout();
    const std::uint16_t free = FreePort();
    Http(port, "POST", "/api/config/replace", "{\"server\":{\"port\":" + std::to_string(free) + "}}");
    ASSERT_TRUE(program.WaitForStdout(MovedLine(free), kStartTimeout)) << program.Stdout();
    EXPECT_EQ(program.Stderr().find("Cannot move the Web GUI"), std::string::npos) << program.Stderr();
    EXPECT_EQ(Http(free, "GET", "/api/state").find("portSwitchFailed"), std::string::npos);
    program.Signal(SIGTERM);
    ExpectStopsWithStatus(program, 0);
}

// A port browsers refuse to load pages from strands the page as surely as a busy one.
TEST_F(Lifecycle, AConfiguredPortBrowsersRefuseFallsBackAtStartUp) {
    WriteFile(dir / "config.json", "{\"server\":{\"port\":10080}}");
    Program program(Args({"--simulate"}), dir.Path());
    const std::uint16_t port = WaitForPort();
    ASSERT_NE(port, 0);
    EXPECT_NE(port, 10080);
    ASSERT_TRUE(program.WaitForStdout(RunningLine(port), kStartTimeout)) << program.Stdout();
    EXPECT_NE(program.Stdout().find("Configured port 10080 cannot be used (web browsers refuse to open pages on it); "
                                    "serving on port " + std::to_string(port) + " instead.\n"),
              std::string::npos)
        << program.Stdout();
    EXPECT_NE(Http(port, "GET", "/api/state").find("200 OK"), std::string::npos);
    program.Signal(SIGTERM);
    ExpectStopsWithStatus(program, 0);
}

// A hand-edited file that does not parse is never written over: it is kept aside, the start-up
// names both files and the page is told where the content went.
TEST_F(Lifecycle, AnUnreadableConfigurationIsKeptAsideAndShown) {
    const std::string broken = "{\"server\":{\"port\":8080}, // my notes\n}";
    WriteFile(dir / "config.json", broken);
    Program program(Args({"--simulate"}), dir.Path());
    const std::uint16_t port = WaitForPort();
    ASSERT_TRUE(program.WaitForStdout(RunningLine(port), kStartTimeout)) << program.Stdout();
    std::filesystem::path kept;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        if (entry.path().filename().string().rfind("config.unreadable-", 0) == 0) kept = entry.path();
    }
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(ReadFile(kept), broken);
    EXPECT_NE(ReadFile(dir / "config.json").find("\"port\": 17777"), std::string::npos) << ReadFile(dir / "config.json");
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
    EXPECT_EQ(config["bindings"]["right"], (nlohmann::json{{"A", {{"press", "key_a"}}}}));

    const std::string system = Http(port, "GET", "/api/system");
    EXPECT_NE(system.find("\"config\":{\"dropped\":[\"" + dropped + "\"],\"keptAs\":\"" + kept.string() +
                          "\",\"reason\":\"\",\"unreadable\":\"\"}"),
              std::string::npos)
        << system;
    program.Signal(SIGTERM);
    ExpectStopsWithStatus(program, 0);
}

// A second start on the same configuration shows the running one instead of fighting it for the
// controllers; the lock goes with the process, however it ends.
TEST_F(Lifecycle, OneInstancePerConfiguration) {
    Program first(Args({"--simulate", "--embedded"}), dir.Path());  // embedded: stays on its port
    const std::uint16_t port = WaitForPort();
    ASSERT_TRUE(first.WaitForStdout("Web GUI running", kStartTimeout)) << first.Stderr();

    Program second(Args({"--simulate", "--port", "0"}), dir.Path());
    ExpectStopsWithStatus(second, 0);
    EXPECT_NE(second.Stdout().find("already runs (pid " + std::to_string(first.Pid()) + ")"), std::string::npos)
        << second.Stdout();
    EXPECT_NE(second.Stdout().find(MakeUrl(port)), std::string::npos) << second.Stdout();

    Program embedded(Args({"--simulate", "--embedded"}), dir.Path());
    ExpectStopsWithStatus(embedded, 1);
    EXPECT_NE(embedded.Stderr().find("needs a configuration of its own"), std::string::npos) << embedded.Stderr();

    TempDir other;
    Program elsewhere({"--no-browser", "--simulate", "--embedded", "--config", (other / "config.json").string()},
                      other.Path());
    EXPECT_TRUE(elsewhere.WaitForStdout("Web GUI running", kStartTimeout)) << "another configuration is not blocked";

    first.Signal(SIGKILL);
    first.WaitExit(kStopTimeout);
    std::filesystem::remove(dir / "port");
    Program next(Args({"--simulate", "--port", "0"}), dir.Path());
    EXPECT_TRUE(next.WaitForStdout("Web GUI running", kStartTimeout)) << next.Stdout() << next.Stderr();
}

// A second start that overlaps the first one's start-up (its lock taken, its port not yet
// written) waits for the port and shows the page's address.
TEST_F(Lifecycle, ASecondStartWaitsForTheFirstToPublishItsPort) {
    const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
    const std::string savedRuntimeDir = runtimeDir ? runtimeDir : "";
    ::unsetenv("XDG_RUNTIME_DIR");  // the lock file then sits beside the configuration
    {
        Program first(Args({"--simulate", "--embedded"}), dir.Path());  // leaves the lock file behind
        WaitForPort();
        first.Signal(SIGKILL);
        first.WaitExit(kStopTimeout);
    }
    std::filesystem::path lockFile;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        if (entry.path().extension() == ".lock") lockFile = entry.path();
    }
    ASSERT_FALSE(lockFile.empty());
    // This test plays the first instance, still starting.
    const int fd = ::open(lockFile.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    const auto record = [&](int port) {
        const std::string text = "pid=" + std::to_string(::getpid()) + "\nport=" + std::to_string(port) +
                                 "\nconfig=" + (dir / "config.json").string() + "\n";
        ASSERT_EQ(::ftruncate(fd, 0), 0);
        ASSERT_EQ(::pwrite(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
    };
    record(0);
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(::inotify_add_watch(watch, lockFile.c_str(), IN_ACCESS), 0);

    Program second(Args({"--simulate", "--port", "0"}), dir.Path());
    pollfd read{watch, POLLIN, 0};
    ASSERT_EQ(::poll(&read, 1, 10'000), 1) << "the second start never read the record";
    record(54321);  // only after it has read the record without a port
    ExpectStopsWithStatus(second, 0);
    EXPECT_NE(second.Stdout().find("already runs (pid " + std::to_string(::getpid()) + ")"), std::string::npos)
        << second.Stdout();
    EXPECT_NE(second.Stdout().find(MakeUrl(54321)), std::string::npos) << second.Stdout();
    ::close(watch);
    ::close(fd);
    if (runtimeDir) ::setenv("XDG_RUNTIME_DIR", savedRuntimeDir.c_str(), 1);
}

// Context switches of each of the program's threads so far, by "tid (name)".
std::map<std::string, long> ContextSwitches(pid_t pid) {
    std::map<std::string, long> switches;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        std::ifstream status(task.path() / "status");
        long total = 0;
        for (std::string line; std::getline(status, line);) {
            if (line.find("ctxt_switches:") != std::string::npos) total += std::stol(line.substr(line.find(':') + 1));
        }
        switches[task.path().filename().string() + " (" + name + ")"] = total;
    }
    return switches;
}

// An idle program (nothing connected, no page open) sleeps: no thread of it wakes more than about
// once a second, which laptops feel as battery drain.
TEST_F(Lifecycle, IdleThreadsStayAsleep) {
    Program program(Args({"--simulate"}), dir.Path());
    const std::uint16_t port = WaitForPort();
    ASSERT_TRUE(program.WaitForStdout(RunningLine(port), kStartTimeout)) << program.Stdout();
    std::map<std::string, long> before = ContextSwitches(program.Pid());
    ASSERT_FALSE(before.empty());
    constexpr int kSeconds = 4;
    std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
    for (const auto& [thread, count] : ContextSwitches(program.Pid())) {
        EXPECT_LE(count - before[thread], kSeconds) << thread << " woke " << count - before[thread] << " times in "
                                                    << kSeconds << " s";
    }
    program.Signal(SIGTERM);
    ExpectStopsWithStatus(program, 0);
}

TEST_F(Lifecycle, QuitRouteEndsWithStatus0) {
    Program program(Args({"--simulate", "--embedded"}), dir.Path());
    const std::uint16_t port = WaitForPort();
    const std::string response = Http(port, "POST", "/api/quit");
    EXPECT_NE(response.find("{\"ok\":true}"), std::string::npos) << response;
    ExpectStopsWithStatus(program, 0);
}

// The JSON body of a raw response; null when there is none.
nlohmann::json Body(const std::string& response) {
    const auto start = response.find("\r\n\r\n");
    if (start == std::string::npos) return nullptr;
    return nlohmann::json::parse(response.substr(start + 4), nullptr, false);
}

// Polls the state document until check holds for it.
bool WaitForState(std::uint16_t port, const std::function<bool(const nlohmann::json&)>& check,
                  std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        const nlohmann::json state = Body(Http(port, "GET", "/api/state"));
        if (state.is_object() && check(state)) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

TEST_F(Lifecycle, GyroCalibrationIsStoredForTheControllerAndSurvivesARestart) {
    const auto connected = [](const nlohmann::json& state) { return state["right"]["status"] == "connected"; };
    std::string address;
    {
        Program program(Args({"--simulate", "--embedded"}), dir.Path());
        const std::uint16_t port = WaitForPort();
        Http(port, "POST", "/api/connect");
        ASSERT_TRUE(WaitForState(port, connected, 10s));
        const std::string started =
            Http(port, "POST", "/api/gyro/calibrate/right", R"({"kind":"still","action":"start"})");
        EXPECT_EQ(Body(started), nlohmann::json::parse(R"({"ok":true})")) << started;
        EXPECT_TRUE(WaitForState(
            port, [](const nlohmann::json& s) { return s["gyro"]["right"]["calibration"]["state"] == "done"; }, 10s));

        const nlohmann::json saved = nlohmann::json::parse(ReadFile(dir / "config.json"));
        const nlohmann::json& calibrations = saved["gyro"]["calibrations"];
        ASSERT_EQ(calibrations.size(), 1u) << saved.dump();
        address = calibrations.begin().key();
        EXPECT_EQ(calibrations.begin().value()["bias"].size(), 3u);
        Http(port, "POST", "/api/quit");
        ExpectStopsWithStatus(program, 0);
    }
    std::filesystem::remove(dir / "port");
    Program program(Args({"--simulate", "--embedded"}), dir.Path());
    const std::uint16_t port = WaitForPort();
    EXPECT_EQ(Body(Http(port, "GET", "/api/config"))["gyro"]["calibrations"].begin().key(), address);
    Http(port, "POST", "/api/connect");
    ASSERT_TRUE(WaitForState(port, connected, 10s));
    EXPECT_TRUE(WaitForState(port, [](const nlohmann::json& s) { return s["gyro"]["right"]["biasCalibrated"] == true; }, 2s));
    EXPECT_FALSE(WaitForState(port, [](const nlohmann::json& s) { return s["gyro"]["left"]["biasCalibrated"] == true; }, 200ms));
    Http(port, "POST", "/api/quit");
    ExpectStopsWithStatus(program, 0);
}

// A process id that named a process which has ended.
std::uint32_t EndedProcessId() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return static_cast<std::uint32_t>(child);
}

TEST_F(Lifecycle, SlowParentPidOfAnEndedProcessEndsItAboutTenSecondsLater) {
    const auto start = std::chrono::steady_clock::now();
    Program program(Args({"--simulate", "--embedded", "--parent-pid", std::to_string(EndedProcessId())}), dir.Path());
    WaitForPort();
    const auto exit = program.WaitExit(20s);
    ASSERT_TRUE(exit);
    EXPECT_EQ(*exit, 0);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 9s);
    EXPECT_LE(took, 15s);
}

TEST_F(Lifecycle, SlowParentPidRouteReplacesTheWatchedProcess) {
    Program program(Args({"--simulate", "--embedded", "--parent-pid", std::to_string(EndedProcessId())}), dir.Path());
    const std::uint16_t port = WaitForPort();
    // Within the grace, a live process (this test) takes over: the pending end is cancelled.
    const std::string body = "{\"pid\":" + std::to_string(getpid()) + "}";
    EXPECT_NE(Http(port, "POST", "/api/parent-pid", body).find("{\"ok\":true}"), std::string::npos);
    std::this_thread::sleep_for(12s);
    EXPECT_TRUE(program.Running());
    program.Signal(SIGTERM);
    ExpectStopsWithStatus(program, 0);
}

}  // namespace
}  // namespace joycon::lifecycle_test
