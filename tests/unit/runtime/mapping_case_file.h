#pragma once
// A mapping case file read into steps: reports and runtime operations in, the sink's calls
// expected out. cases/README.md has the syntax.

#include <cstdint>
#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/app_config.h"
#include "runtime_test_support.h"
#include "transport/controller_events.h"

namespace joycon::webgui::mapping_cases {

using nlohmann::json;
using transport::JoyConSide;

// A case file the harness cannot run as written.
struct CaseError : std::runtime_error {
    CaseError(int at, const std::string& message) : std::runtime_error(message), line(at) {}
    int line;
};

enum class StepKind { Report, Connected, Disconnected, Disconnect, Apply, ReleaseAll, CloseOutputs, EndRuntime, Motion, Wait, Profile };

struct Step {
    StepKind kind = StepKind::Report;
    int line = 0;
    std::string text;  // as written, for messages
    JoyConSide side = JoyConSide::Right;
    webgui::testing::ReportFields fields;
    json config;                            // Apply
    std::int64_t motionX = 0, motionY = 0;  // Motion
    std::int64_t waitMs = 0;                // Wait
    bool late = false;                      // Wait: the clock moves, the ticker has not woken yet
    std::string profile;                    // Profile
    std::vector<std::string> expected;      // empty with checked: (nothing)
    bool checked = false;
};

struct Case {
    std::string what;
    json config;  // null: the built-in defaults
    int configLine = 0;
    std::vector<Step> steps;
};

// Throws CaseError naming the line of what it cannot read.
Case ParseCase(std::istream& in);

// members applied over base with the configuration's own reader; throws CaseError when the reader
// refuses them or does not take them as written.
AppConfig ReadOver(const AppConfig& base, const json& members, int line);

}  // namespace joycon::webgui::mapping_cases
