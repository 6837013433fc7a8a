#pragma once
// The fixture of the life-cycle tests: the real program with a configuration and port file of its
// own in a fresh folder, and the lines it prints.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lifecycle_harness.h"

namespace joycon::lifecycle_test {

using namespace std::chrono_literals;

inline constexpr auto kStartTimeout = 10s;
inline constexpr auto kStopTimeout = 10s;

inline std::string RunningLine(std::uint16_t port) {
    return "Web GUI running at http://127.0.0.1:" + std::to_string(port) + "/\nPress Enter to stop.\n";
}

inline std::string MakeUrl(std::uint16_t port) { return "http://127.0.0.1:" + std::to_string(port) + "/"; }

inline std::string MovedLine(std::uint16_t port) {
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

}  // namespace joycon::lifecycle_test
