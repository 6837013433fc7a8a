// The mapping's scenarios as data: every cases/*.case file runs as its own test against a
// MapperRuntime, reports and runtime operations in, the sink's calls out. cases/README.md has the
// syntax.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/app_config.h"
#include "config/config_json.h"
#include "mapping/input_report.h"
#include "mapping/mapper_runtime.h"
#include "output/recording_gamepad_backend.h"
#include "output/recording_output_sink.h"
#include "mapping_case_file.h"
#include "runtime_test_support.h"

#ifndef JOYCON_MAPPING_CASES_DIR
#error "tests/CMakeLists.txt defines JOYCON_MAPPING_CASES_DIR for unit_runtime"
#endif

namespace joycon::webgui {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using transport::ControllerEventType;
using transport::JoyConSide;
using namespace mapping_cases;

// ---- Running

std::string Text(const SinkCall& call) {
    // A case's expected lines are compared with this text, so a change to how SinkCall prints
    // changes what the case files must say.
    std::ostringstream out;
    out << call;
    return out.str();
}

// Expected against actual, one call a line: "  " both, "- " expected only, "+ " actual only.
std::string Diff(std::vector<std::string> expected, std::vector<std::string> actual) {
    // An empty side is shown the way a case file writes it, so the diff can be read against the
    // file.
    if (expected.empty()) expected.push_back("(nothing)");
    if (actual.empty()) actual.push_back("(nothing)");
    const std::size_t n = expected.size(), m = actual.size();
    // common[i][j] is the length of the longest run of lines, in order but not necessarily
    // adjacent, shared by expected from i on and actual from j on. The extra row and column stay 0
    // for the ends, and filling goes backwards because each cell needs the ones after it.
    std::vector<std::vector<std::size_t>> common(n + 1, std::vector<std::size_t>(m + 1, 0));
    for (std::size_t i = n; i-- > 0;) {
        for (std::size_t j = m; j-- > 0;) {
            common[i][j] = expected[i] == actual[j] ? common[i + 1][j + 1] + 1 : std::max(common[i + 1][j], common[i][j + 1]);
        }
    }
    std::string out;
    std::size_t i = 0, j = 0;
    // Follows the table from the start, keeping as many common lines as possible; on a tie the
    // expected line is printed first. With A, B expected and B, C sent it gives "- A", "B", "+ C".
    // The test for j == m comes first so that the lookup at j + 1 stays inside the table.
    while (i < n || j < m) {
        if (i < n && j < m && expected[i] == actual[j]) {
            out += "      " + expected[i++] + "\n";
            ++j;
        } else if (i < n && (j == m || common[i + 1][j] >= common[i][j + 1])) {
            out += "    - " + expected[i++] + "\n";
        } else {
            out += "    + " + actual[j++] + "\n";
        }
    }
    return out;
}

// The line is one of the case file, so that the test can report the failure there.
struct Failure {
    int line;
    std::string message;
};

// Plays one case against its own runtime, with recorders in place of real outputs and a clock that
// the case controls. State carries on from step to step, so an object serves for one Run, and the
// Case must outlive it because only a reference is kept.
class CaseRun {
public:
    explicit CaseRun(const Case& c) : case_(c) {}

    std::optional<Failure> Run() {
        RuntimeTiming timing;
        // Time comes from the run's own counter, so timers depend on the case's wait lines and not
        // on how fast the test machine is.
        timing.clock = [this] { return clockNs_.load(); };
        runtime_ = std::make_unique<MapperRuntime>(nullptr, sink_, transport::Timing{}, timing);
        runtime_->SetGamepadBackend(gamepad_);
        // Both controllers are connected when a case begins: reports count only from a connected one.
        for (const JoyConSide side : {JoyConSide::Left, JoyConSide::Right}) {
            runtime_->HandleEvent(testing::SideEvent(ControllerEventType::Connected, side));
        }
        if (!case_.config.is_null()) {
            runtime_->ApplyConfig(ReadOver(BuiltinDefaultConfig(), case_.config, case_.configLine));
        }
        // Whatever connecting and configuring have sent is skipped here, so the first step answers
        // only for its own calls.
        seen_ = sink_->CallsWithoutMoves().size();
        padSeen_ = gamepad_->Lines().size();
        for (std::size_t n = 0; n < case_.steps.size(); ++n) {
            const Step& step = case_.steps[n];
            // An empty result means the step passed. Otherwise the text finishes the sentence
            // begun below, as in: step 2 'profile X' names no profile. The run ends at the first
            // mismatch, since later steps build on the state this one left.
            std::optional<std::string> mismatch = step.kind == StepKind::Motion ? CheckMotion(step) : Perform(step);
            if (mismatch) {
                return Failure{step.line, "case: " + case_.what + "\nstep " + std::to_string(n + 1) + " '" + step.text +
                                              "' " + *mismatch};
            }
        }
        return std::nullopt;
    }

private:
    // Carries out the step, then compares everything recorded since the step before. There is no
    // waiting here: a call has to be in the recorder by the time the runtime returns to count for
    // this step.
    std::optional<std::string> Perform(const Step& step) {
        switch (step.kind) {
            case StepKind::Report:
                runtime_->HandleEvent(testing::InputEvent(testing::BuildReport(step.fields), step.side));
                break;
            case StepKind::Connected:
                runtime_->HandleEvent(testing::SideEvent(ControllerEventType::Connected, step.side));
                break;
            case StepKind::Disconnected:
                runtime_->HandleEvent(testing::SideEvent(ControllerEventType::Disconnected, step.side));
                break;
            case StepKind::Disconnect: runtime_->DisconnectSide(step.side); break;
            // Merges over the configuration now running, not over the defaults, so members from
            // the case's config and from earlier apply steps stay in force.
            case StepKind::Apply: runtime_->ApplyConfig(ReadOver(runtime_->GetConfig(), step.config, step.line)); break;
            case StepKind::ReleaseAll: runtime_->ReleaseAllOutputs(); break;
            case StepKind::CloseOutputs: runtime_->CloseOutputs(); break;
            // The runtime pointer is null from here on, which is why the parser lets no step
            // follow. The recorders are also held by this object, so calls made while the runtime
            // is destroyed can still be read below.
            case StepKind::EndRuntime: runtime_.reset(); break;
            case StepKind::Wait:
                // Milliseconds to nanoseconds: "wait 16" moves the clock by 16,000,000.
                clockNs_ += step.waitMs * 1'000'000;
                // With "late" the time has passed but the timers have not been run, so the next
                // step meets them overdue.
                if (!step.late) runtime_->AdvanceTimers();
                break;
            case StepKind::Profile:
                if (!runtime_->SwitchProfile(step.profile)) return "names no profile";
                break;
            // Run sends these to CheckMotion; the label is here to keep the switch complete.
            case StepKind::Motion: break;
        }
        const std::vector<SinkCall> calls = sink_->CallsWithoutMoves();
        std::vector<std::string> actual;
        // Only calls past the mark belong to this step. Pointer moves are left out because their
        // timing is not tied to steps.
        for (std::size_t i = seen_; i < calls.size(); ++i) actual.push_back(Text(calls[i]));
        seen_ = calls.size();
        // The gamepad's lines follow the keyboard and mouse calls of the same step.
        const std::vector<std::string> pad = gamepad_->Lines();
        for (std::size_t i = padSeen_; i < pad.size(); ++i) actual.push_back(pad[i]);
        padSeen_ = pad.size();
        // Order and number must agree as well as the text; an extra call fails the step just like
        // a missing one.
        if (actual == step.expected) return std::nullopt;
        return "sent other calls (- expected, + actual):\n" + Diff(step.expected, actual);
    }

    // The pointer calls since the last motion line must add up to the step's; they come from the
    // dispatch thread, so wait for them, then a little longer for any that overshoot.
    std::optional<std::string> CheckMotion(const Step& step) {
        // Starts from the motion already accounted for, so movement caused by any step since the
        // last motion line counts here. With (5, 0) behind it, "motion 3 0" waits for a total of
        // (8, 0).
        const auto base = motion_;
        const std::pair<std::int64_t, std::int64_t> target{base.first + step.motionX, base.second + step.motionY};
        const auto total = [](const std::vector<SinkCall>& calls) {
            std::pair<std::int64_t, std::int64_t> sum{0, 0};
            for (const auto& call : calls) {
                if (call.op == SinkOp::MoveRelative) sum = {sum.first + call.dx, sum.second + call.dy};
            }
            return sum;
        };
        // The result of the wait is not needed: after a timeout too, the total below decides, and
        // the message can then say how far the pointer got.
        sink_->WaitUntil([&](const std::vector<SinkCall>& calls) { return total(calls) == target; }, 2s);
        // Without this pause, motion arriving just after the target was reached would go
        // unnoticed. It matters most for "motion 0 0", whose target is met before any waiting.
        std::this_thread::sleep_for(50ms);
        const auto now = sink_->TotalMotion();
        if (now == target) {
            motion_ = now;
            return std::nullopt;
        }
        // Both pairs are relative to the last motion line, as the case writes them, and not totals
        // since the start.
        return "saw pointer motion (" + std::to_string(now.first - base.first) + ", " +
               std::to_string(now.second - base.second) + "), not (" + std::to_string(step.motionX) + ", " +
               std::to_string(step.motionY) + ")";
    }

    const Case& case_;
    std::shared_ptr<RecordingOutputSink> sink_ = std::make_shared<RecordingOutputSink>();
    std::unique_ptr<MapperRuntime> runtime_;
    // How many non-pointer calls earlier steps have already been compared with. The gamepad has
    // its own count, as its lines are recorded separately.
    std::size_t seen_ = 0;
    std::shared_ptr<RecordingGamepadBackend> gamepad_ = std::make_shared<RecordingGamepadBackend>();
    std::size_t padSeen_ = 0;
    std::atomic<std::int64_t> clockNs_{1'000'000'000'000};  // reports arrive at this time; only wait moves it
    // Total pointer motion covered by the motion lines so far; it moves on only when one of them
    // matches.
    std::pair<std::int64_t, std::int64_t> motion_{0, 0};
};

// ---- The tests

std::vector<std::string> CaseFiles() {
    std::vector<std::string> files;
    // With the error code a missing folder gives an empty list instead of an exception while the
    // tests are being registered; FolderIsFound then reports it.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(JOYCON_MAPPING_CASES_DIR, error)) {
        if (entry.path().extension() == ".case") files.push_back(entry.path().string());
    }
    // Directory order is unspecified, so sorting keeps the order of the tests the same everywhere.
    std::sort(files.begin(), files.end());
    return files;
}

std::string TestName(const std::string& path) {
    std::string name = std::filesystem::path(path).stem().string();
    for (char& c : name) {
        // The cast is needed because isalnum is undefined for negative values, which a plain char
        // can hold.
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

class MappingCase : public ::testing::TestWithParam<std::string> {};

TEST_P(MappingCase, Runs) {
    const std::string& path = GetParam();
    std::ifstream in(path);
    ASSERT_TRUE(in) << "cannot read " << path;
    try {
        const Case parsed = ParseCase(in);
        // A mismatch is reported at the step's line in the case file, so the failure leads to the
        // case and not to this harness.
        if (const auto failure = CaseRun(parsed).Run()) ADD_FAILURE_AT(path.c_str(), failure->line) << failure->message;
    } catch (const CaseError& e) {
        // Also catches errors thrown during the run, when ReadOver refuses the members of a config
        // or apply line.
        ADD_FAILURE_AT(path.c_str(), e.line) << "malformed case: " << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Files, MappingCase, ::testing::ValuesIn(CaseFiles()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return TestName(info.param); });

// An empty list would leave MappingCase with nothing to run, so a wrong folder has to fail here.
TEST(MappingCases, FolderIsFound) {
    EXPECT_FALSE(CaseFiles().empty()) << "no .case files in " << JOYCON_MAPPING_CASES_DIR;
}

// A case the harness misreads would pass without testing anything, so broken ones must stop it.
TEST(MappingCases, MalformedCasesNameTheirLine) {
    // The text of a broken case, the line its error must name, and a part of the message it must
    // contain.
    struct Bad {
        const char* text;
        int line;
        const char* says;
    };
    // The expected line is where the author has to look: a step without calls is blamed at its own
    // line even when the next step revealed it. The stick entry also depends on the decoder, so a
    // change to its scaling changes the two neighbouring values.
    const Bad cases[] = {
        {"report R A\n  (nothing)\n", 1, "starts with a # line"},
        {"# what\nreport R A\nreport R\n  (nothing)\n", 2, "does not say what it sends"},
        {"# what\n\nreport R A\n", 3, "does not say what it sends"},
        {"# what\nreport R Q\n  (nothing)\n", 2, "'Q' is neither a button"},
        {"# what\nreport L A\n  (nothing)\n", 2, "'A' is neither a button"},
        {"# what\nreport R stick 10000 0\n  (nothing)\n", 2, "nearest values are 9982 and 10009"},
        {"# what\nreport R optical 1\n  (nothing)\n", 2, "'optical' needs 2 values"},
        {"# what\nreport R\n  Key(R:A, 0x58, down)\n  (nothing)\n", 4, "(nothing) stands alone"},
        {"# what\nreport R\n  MoveRelative(1, 0)\n", 3, "motion X Y"},
        {"# what\nreport R\n  Kee(R:A)\n", 3, "is not a sink call"},
        {"  Key(R:A, 0x58, down)\n", 1, "starts with a # line"},
        {"# what\n  Key(R:A, 0x58, down)\n", 2, "no such step"},
        {"# what\nrelease everything\n", 2, "is not a step"},
        {"# what\nconfig {\"mapping\":\n", 2, "not closed"},
        {"# what\nconfig [1]\nrelease all\n  (nothing)\n", 2, "JSON object"},
        {"# what\nrelease all\n  (nothing)\nconfig {}\n", 4, "before the first step"},
        {"# what\nend runtime\n  (nothing)\nrelease all\n  (nothing)\n", 4, "ended at line 2"},
        {"# what\n", 1, "no steps"},
    };
    for (const auto& bad : cases) {
        std::istringstream in(bad.text);
        try {
            ParseCase(in);
            ADD_FAILURE() << "accepted:\n" << bad.text;
        } catch (const CaseError& e) {
            EXPECT_EQ(e.line, bad.line) << bad.text;
            // Only a part of the message is compared, which leaves the rest free to be reworded.
            EXPECT_NE(std::string(e.what()).find(bad.says), std::string::npos) << e.what();
        }
    }
}

// Members the reader ignores or changes are refused, so that a case cannot test something else
// than it says.
TEST(MappingCases, ConfigurationMembersMustBeReadAsWritten) {
    const AppConfig defaults = BuiltinDefaultConfig();
    // The patch names only A, while the check looks at B: it still has its default, which it would
    // not if the members had replaced the mapping.
    EXPECT_EQ(ReadOver(defaults, json::parse(R"({"mapping":{"right":{"A":"mouse_middle"}}})"), 1).rightMapping.at("B"),
              "key_custom:Z")
        << "members are applied over the base, not instead of it";
    // An unknown name, a number too large and a number where text belongs. Whether the reader
    // throws or the round trip shows a difference, ReadOver answers with a CaseError.
    for (const char* members : {R"({"mappings":{}})", R"({"sticks":{"right":{"deadzone":50000}}})",
                                R"({"mapping":{"right":{"A":5}}})"}) {
        EXPECT_THROW(ReadOver(defaults, json::parse(members), 7), CaseError) << members;
    }
}

}  // namespace
}  // namespace joycon::webgui
