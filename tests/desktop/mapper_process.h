#pragma once
// The real program, started by a desktop test in a folder of its own: command line, environment
// (DISPLAY), standard input for Enter, captured console output, and HTTP to its API.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace joycon::testing {

struct HttpAnswer {
    int status = 0;
    std::string body;
};

// One request to 127.0.0.1:port; status 0 when the connection failed.
HttpAnswer HttpCall(std::uint16_t port, const std::string& method, const std::string& path,
                    const std::string& body = {});

// A port that was free a moment ago.
std::uint16_t FreeTcpPort();

class MapperProcess {
public:
    // Writes config.json (with a free port as the server port) and scenario.json into a fresh
    // folder and starts the program with --simulate --scenario --no-browser --port --port-file
    // --config and the extra arguments; a null scenario leaves out the simulator, so the program
    // uses the system's Bluetooth. display: the DISPLAY of the program; nothing runs it
    // without one.
    MapperProcess(nlohmann::json config, const nlohmann::json& scenario,
                  const std::vector<std::string>& extraArgs, std::optional<std::string> display);
    ~MapperProcess();

    MapperProcess(const MapperProcess&) = delete;
    MapperProcess& operator=(const MapperProcess&) = delete;

    // The port once the port file names it; 0 if it never does within the timeout.
    std::uint16_t WaitForPort(std::chrono::milliseconds timeout = std::chrono::seconds(15));
    std::uint16_t ConfiguredPort() const { return port_; }

    void PressEnter();
    void Signal(int signal);
    // The exit status, or nothing if it is still running after the timeout.
    std::optional<int> WaitExit(std::chrono::milliseconds timeout);
    // Everything it printed so far (standard output and error).
    std::string Output() const;

private:
    std::string folder_;
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
    int stdinWrite_ = -1;
};

}  // namespace joycon::testing
