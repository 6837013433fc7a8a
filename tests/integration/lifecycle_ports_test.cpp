// The program's port: ports that cannot be used, the fallback at start-up, and a configured port
// followed while pages keep polling.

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

}  // namespace
}  // namespace joycon::lifecycle_test
