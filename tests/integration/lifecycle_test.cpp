// The program's life as a user or a host application sees it: options, start-up lines, the port
// file, one instance per configuration, the ways it stops and its exit status.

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

// The invalid port beside --help must not matter: elsewhere a bad --port value ends the program
// with status 2, here help wins with status 0.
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
    // Searching backwards from position 0 can match only at the very start, so this is a
    // starts-with test.
    EXPECT_EQ(version.Stdout().rfind("joycon2-mapper ", 0), 0u) << version.Stdout();
    // Neither run was given --config, and both had this folder as working directory; printing
    // information must not create a configuration there.
    EXPECT_FALSE(std::filesystem::exists(dir / "config.json"));
}

TEST_F(Lifecycle, BadNumbersEndStartUpWithStatus2) {
    // 65536 is one above the largest 16-bit port, 65535, and -1 lies below the range. The two
    // --parent-pid cases likewise cover text and a negative number.
    const std::vector<std::vector<std::string>> cases = {
        {"--port", "abc"}, {"--port", "65536"}, {"--port", "-1"}, {"--parent-pid", "x"}, {"--parent-pid", "-2"}};
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        Program program(Args({"--simulate", args[0], args[1]}), dir.Path());
        ExpectStopsWithStatus(program, 2);
        EXPECT_NE(program.Stderr().find(args[0]), std::string::npos) << program.Stderr();
        // Checked after the exit, so a port file written at any moment of the failed start would
        // still be found.
        EXPECT_FALSE(std::filesystem::exists(dir / "port"));
    }
}

// Covers a scenario file that does not exist and one that exists but is not JSON; both must fail
// the same way, before a port is published.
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
    // The configured port is free, so getting a different one shows that embedded mode passes it
    // over, not that it was busy.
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
    // Again a free port, so nothing but the embedded mode itself stands in the way of a move.
    const std::uint16_t other = FreePort();
    EXPECT_NE(Http(port, "POST", "/api/config/replace", "{\"server\":{\"port\":" + std::to_string(other) + "}}")
                  .find("{\"ok\":true}"),
              std::string::npos);
    // The checks below are for things that must not happen, so there is no event to wait for; the
    // pause gives a wrong move or stop time to show.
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
    // The option --port 0 starts the program on a system-chosen port although the configuration
    // names another. It then has to move to the configured one without any request, which the next
    // line waits for.
    Program program(Args({"--simulate", "--port", "0"}), dir.Path());
    ASSERT_TRUE(program.WaitForStdout(MovedLine(configured), kStartTimeout)) << program.Stdout() << program.Stderr();
    EXPECT_TRUE(Listening(configured));
    // Read without waiting, so the test relies on the port file being rewritten before the moved
    // line is printed.
    EXPECT_EQ(ReadFile(dir / "port"), std::to_string(configured));  // rewritten after the move

    const std::uint16_t next = FreePort();
    Http(configured, "POST", "/api/config/replace", "{\"server\":{\"port\":" + std::to_string(next) + "}}");
    ASSERT_TRUE(program.WaitForStdout(MovedLine(next), 5s)) << program.Stdout();
    EXPECT_TRUE(Listening(next));
    // A move must also give up the old port, not just open the new one.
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
    // WaitExit reports -1 for a program killed by a signal, so status 0 below shows that the
    // program handled the signal and ended by itself.
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        // Without this the second round's WaitForPort would return at once with the port of the
        // first round's program.
        std::filesystem::remove(dir / "port");
        // Started without controllers of any kind: the start-up says what it waits for and how to try
        // virtual ones.
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/joycon-test-bus", 1);
        // The child gets a copy of the environment when it is spawned in the constructor, so the
        // variable can be unset right afterwards and does not reach programs started later.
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
    // A stand-alone program stops on Enter. Reading /dev/null gives end of file and no line feed,
    // and that must not count as Enter.
    Program standAlone(Args({"--simulate"}), dir.Path(), Program::Input::DevNull);
    // The returned port is not needed; the call makes sure start-up has got that far before the
    // pause begins.
    WaitForPort();
    std::this_thread::sleep_for(400ms);
    EXPECT_TRUE(standAlone.Running());
    standAlone.Signal(SIGTERM);
    ExpectStopsWithStatus(standAlone, 0);
}

// Takes a system-chosen port with a listening socket and passes it by --port. A port demanded on
// the command line is fatal when busy, whereas a busy port from the configuration makes the
// program fall back to another. The second half points --port-file into a folder that does not
// exist.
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
    // The socket has to stay open until the first program has ended, or the port would be free for
    // it.
    close(holder);

    // The port file cannot be written.
    Program program({"--no-browser", "--simulate", "--embedded", "--config", (dir / "config.json").string(),
                     "--port-file", (dir / "no such folder" / "port").string()},
                    dir.Path());
    ExpectStopsWithStatus(program, 1);
    EXPECT_NE(program.Stderr().find("Failed to write port file.\n"), std::string::npos) << program.Stderr();
}

// A listening socket of the test's own on a system-chosen port.

TEST_F(Lifecycle, OneInstancePerConfiguration) {
    Program first(Args({"--simulate", "--embedded"}), dir.Path());  // embedded: stays on its port
    const std::uint16_t port = WaitForPort();
    // Checked before the second start, because that start truncates the stdout.txt both programs
    // share.
    ASSERT_TRUE(first.WaitForStdout("Web GUI running", kStartTimeout)) << first.Stderr();

    // A second stand-alone start ends with status 0 after naming the running program's pid and
    // address. The embedded start below cannot share the configuration and must fail with status
    // 1.
    Program second(Args({"--simulate", "--port", "0"}), dir.Path());
    ExpectStopsWithStatus(second, 0);
    EXPECT_NE(second.Stdout().find("already runs (pid " + std::to_string(first.Pid()) + ")"), std::string::npos)
        << second.Stdout();
    EXPECT_NE(second.Stdout().find(MakeUrl(port)), std::string::npos) << second.Stdout();

    Program embedded(Args({"--simulate", "--embedded"}), dir.Path());
    ExpectStopsWithStatus(embedded, 1);
    EXPECT_NE(embedded.Stderr().find("needs a configuration of its own"), std::string::npos) << embedded.Stderr();

    TempDir other;
    // Both the configuration and the work folder are separate, so the first program's output files
    // stay untouched too.
    Program elsewhere({"--no-browser", "--simulate", "--embedded", "--config", (other / "config.json").string()},
                      other.Path());
    EXPECT_TRUE(elsewhere.WaitForStdout("Web GUI running", kStartTimeout)) << "another configuration is not blocked";

    // SIGKILL gives the program no chance to tidy up, so the last start shows that nothing left
    // behind blocks the configuration.
    first.Signal(SIGKILL);
    // kill returns before the process is gone; waiting makes sure it has ended and its file locks
    // are released before the next start.
    first.WaitExit(kStopTimeout);
    std::filesystem::remove(dir / "port");
    Program next(Args({"--simulate", "--port", "0"}), dir.Path());
    EXPECT_TRUE(next.WaitForStdout("Web GUI running", kStartTimeout)) << next.Stdout() << next.Stderr();
}

// A second start that overlaps the first one's start-up (its lock taken, its port not yet
// written) waits for the port and shows the page's address.
TEST_F(Lifecycle, ASecondStartWaitsForTheFirstToPublishItsPort) {
    const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
    // The value is copied because the pointer from getenv need not stay valid once the environment
    // changes. Later the pointer only tells set from unset, so a variable that was unset is not
    // restored as an empty one.
    const std::string savedRuntimeDir = runtimeDir ? runtimeDir : "";
    ::unsetenv("XDG_RUNTIME_DIR");  // the lock file then sits beside the configuration
    {
        // This run exists to create the lock file under the name the program itself chooses. It is
        // killed so that the file stays.
        Program first(Args({"--simulate", "--embedded"}), dir.Path());  // leaves the lock file behind
        WaitForPort();
        first.Signal(SIGKILL);
        first.WaitExit(kStopTimeout);
    }
    std::filesystem::path lockFile;
    // Found by its extension, so the test does not depend on the rest of the name.
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        if (entry.path().extension() == ".lock") lockFile = entry.path();
    }
    ASSERT_FALSE(lockFile.empty());
    // This test plays the first instance, still starting.
    const int fd = ::open(lockFile.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The lock lasts until fd is closed at the end of the test. O_CLOEXEC above keeps the
    // descriptor, and with it the lock, from being inherited by the second program.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    // Rewrites the whole record: truncating first leaves no tail of a longer old text. A failed
    // ASSERT in here leaves the lambda only, not the test.
    const auto record = [&](int port) {
        const std::string text = "pid=" + std::to_string(::getpid()) + "\nport=" + std::to_string(port) +
                                 "\nconfig=" + (dir / "config.json").string() + "\n";
        ASSERT_EQ(::ftruncate(fd, 0), 0);
        ASSERT_EQ(::pwrite(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
    };
    // Port 0 stands for a first instance that holds the lock but has no port yet.
    record(0);
    const int watch = ::inotify_init1(IN_CLOEXEC);
    // IN_ACCESS reports reads only, so the test's own writes do not trigger it. The watch is set
    // after the first record and before the second program starts, so that program's first read
    // cannot be missed.
    ASSERT_GE(::inotify_add_watch(watch, lockFile.c_str(), IN_ACCESS), 0);

    Program second(Args({"--simulate", "--port", "0"}), dir.Path());
    pollfd read{watch, POLLIN, 0};
    // poll returns 1 once a read was seen and 0 after ten seconds without one.
    ASSERT_EQ(::poll(&read, 1, 10'000), 1) << "the second start never read the record";
    record(54321);  // only after it has read the record without a port
    ExpectStopsWithStatus(second, 0);
    EXPECT_NE(second.Stdout().find("already runs (pid " + std::to_string(::getpid()) + ")"), std::string::npos)
        << second.Stdout();
    // The test starts no server on 54321; the number only has to reappear in the printed address.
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
    // With the error code, a process that is already gone gives an empty map instead of an
    // exception; the caller asserts that the map is not empty.
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        std::ifstream status(task.path() / "status");
        long total = 0;
        for (std::string line; std::getline(status, line);) {
            // The text matches both the voluntary and the nonvoluntary line of the status file, so
            // 12 and 3 add up to 15. stol skips the tab after the colon.
            if (line.find("ctxt_switches:") != std::string::npos) total += std::stol(line.substr(line.find(':') + 1));
        }
        // The thread id is part of the key because several threads may carry the same name.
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
    // Not const, because the lookup below inserts 0 for a thread that appeared in the meantime;
    // all its switches so far then count against the limit.
    std::map<std::string, long> before = ContextSwitches(program.Pid());
    ASSERT_FALSE(before.empty());
    constexpr int kSeconds = 4;
    std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
    for (const auto& [thread, count] : ContextSwitches(program.Pid())) {
        // Over four seconds, four switches of one thread pass and five fail.
        EXPECT_LE(count - before[thread], kSeconds) << thread << " woke " << count - before[thread] << " times in "
                                                    << kSeconds << " s";
    }
    program.Signal(SIGTERM);
    ExpectStopsWithStatus(program, 0);
}

TEST_F(Lifecycle, QuitRouteEndsWithStatus0) {
    Program program(Args({"--simulate", "--embedded"}), dir.Path());
    const std::uint16_t port = WaitForPort();
    // Http reads until the connection ends, so the answer has to be sent before the server goes
    // down.
    const std::string response = Http(port, "POST", "/api/quit");
    EXPECT_NE(response.find("{\"ok\":true}"), std::string::npos) << response;
    ExpectStopsWithStatus(program, 0);
}

// The JSON body of a raw response; null when there is none.

std::uint32_t EndedProcessId() {
    // The child ends at once, and _exit skips the exit handlers and buffered output it copied from
    // the test. Waiting reaps it, so the pid names no process, not even a zombie, unless the
    // system reuses it.
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return static_cast<std::uint32_t>(child);
}

TEST_F(Lifecycle, SlowParentPidOfAnEndedProcessEndsItAboutTenSecondsLater) {
    // Taken before the spawn, so start-up time counts too; the limits of 9 and 15 seconds leave
    // room for it around the ten-second grace.
    const auto start = std::chrono::steady_clock::now();
    Program program(Args({"--simulate", "--embedded", "--parent-pid", std::to_string(EndedProcessId())}), dir.Path());
    WaitForPort();
    // Waits beyond the upper limit, so an end after, say, 17 seconds is still seen and fails on
    // its duration.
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
    // Longer than the ten-second grace, so if the end pending for the first pid had not been
    // cancelled, the program would be gone by now.
    std::this_thread::sleep_for(12s);
    EXPECT_TRUE(program.Running());
    program.Signal(SIGTERM);
    ExpectStopsWithStatus(program, 0);
}

}  // namespace
}  // namespace joycon::lifecycle_test
