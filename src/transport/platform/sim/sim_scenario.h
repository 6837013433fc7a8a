#pragma once
// What the simulator simulates: the adapter and the virtual controllers, as read from a scenario
// file, plus faults that only tests set.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "transport/controller_events.h"
#include "transport/crypto.h"
#include "transport/platform/sim/idle_report.h"

namespace joycon::transport::sim {

// The command-response characteristics a controller has, and where it answers command frames.
enum class ResponseSlot {
    Primary,  // both the first and the second slot exist (first UUID); answers on the first
    SecondA,  // only the second slot exists, with its first UUID
    SecondB,  // only the second slot exists, with its second UUID
    None,     // no command-response characteristic at all
};

// (command << 8) | sub-command
constexpr std::uint16_t CommandKey(std::uint8_t command, std::uint8_t subCommand) {
    return static_cast<std::uint16_t>(command << 8 | subCommand);
}

struct SimControllerConfig {
    JoyConSide side = JoyConSide::Left;
    std::uint64_t address = 0;
    std::string name;
    std::uint16_t productId = 0;
    std::chrono::milliseconds interval{15};             // input report period
    std::vector<std::vector<std::uint8_t>> reports;     // empty: idle reports
    bool loop = false;                                  // start over instead of repeating the last
    std::chrono::milliseconds disconnectAfter{0};       // > 0: link drops that long after streaming starts
    bool answersPairing = true;
    SimMotion motion;                                   // what idle reports show the sensors doing

    // Faults, set from C++ only.
    bool hasInputCharacteristic = true;
    bool hasCommandCharacteristic = true;
    ResponseSlot responseSlot = ResponseSlot::Primary;
    bool refuseNotify = false;                               // the input descriptor write fails
    std::vector<std::uint8_t> responsePrefix;                // unrelated bytes before every response
    std::set<std::uint16_t> silentCommands;                  // CommandKey values left unanswered
    std::map<std::uint16_t, std::vector<std::uint8_t>> answerOverrides;  // CommandKey -> payload
    std::optional<Block16> keyAnswer;                        // key exchange answer; default the reference
};

struct SimScenario {
    std::optional<std::uint64_t> adapter = 0x0A1B2C3D4E5FULL;  // empty: no adapter
    std::vector<SimControllerConfig> controllers;
    // Advertising period of unlinked controllers; 0 advertises only when asked (tests).
    std::chrono::milliseconds advertiseInterval{100};
};

// An idle controller of that side with the usual name and product id.
SimControllerConfig DefaultSimController(JoyConSide side, std::uint64_t address);
// A controller of that side turning steadily at rotationDps about its gyroscope's axes, with the
// accelerometer reading accel.
SimControllerConfig TurningSimController(JoyConSide side, std::uint64_t address, std::array<double, 3> rotationDps,
                                         std::array<int, 3> accel = {0, 0, 4096});
// One idle left and one idle right controller.
SimScenario DefaultSimScenario();

// Both throw std::runtime_error with a message naming the problem.
SimScenario ParseSimScenario(const std::string& jsonText);
SimScenario LoadSimScenario(const std::string& path);

// Hex digits in pairs, spaces allowed anywhere between pairs; empty on anything else.
std::optional<std::vector<std::uint8_t>> ParseHexBytes(const std::string& text);

}  // namespace joycon::transport::sim
