// The configuration file read at start-up without the parts it refuses: the rest stays in force,
// what was left out is named, and the file as it was is kept aside.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "config/app_config.h"
#include "config/config_json.h"
#include "config/config_store.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace joycon::webgui;

namespace {

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::vector<std::string> FolderEntries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A hand-edited file: a pairing, two profiles with rules and bindings of their own, and among the
// active profile's good bindings one macro whose text cannot be typed (é as UTF-8).
const std::string kHandEdited = R"json({
  "bindings": {
    "left": {"ZL": "mouse_left"},
    "right": {"A": {"macro": [{"text": "caf)json" "\xC3\xA9" R"json("}]}, "B": {"press": "key_b", "hold": "key_c"}},
    "chords": [{"sources": ["L:ZL", "R:ZR"], "action": "key_space"}]
  },
  "pairing": {"autoConnect": false, "left": {"paired": true, "controllerAddress": "AA:BB:CC:DD:EE:01",
                                             "hostAddress": "0A:1B:2C:3D:4E:5F", "deviceName": "Joy-Con 2 (L)"}},
  "profiles": {
    "active": "Default",
    "fallback": "Game",
    "list": [
      {"name": "Default"},
      {"name": "Game", "rules": [{"executable": "game.exe"}], "bindings": {"right": {"X": "key_x"}}}
    ]
  }
})json";

class ConfigReadInPart : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("joycon-read-in-part-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    UnreadableConfig StartUp(const fs::path& path, std::vector<AppConfig>& adopted, std::string& messages) {
        ConfigStore store(path);
        std::ostringstream err;
        const UnreadableConfig outcome = LoadAndBackfillConfig(
            store, [] { return BuiltinDefaultConfig(); }, [&](const AppConfig& c) { adopted.push_back(c); }, err);
        messages = err.str();
        return outcome;
    }

    fs::path dir_;
};

}  // namespace

TEST_F(ConfigReadInPart, OneBadBindingCostsOnlyItselfAndTheFileIsKeptAsideByteForByte) {
    const fs::path path = dir_ / "config.json";
    WriteFile(path, kHandEdited);
    std::vector<AppConfig> adopted;
    std::string messages;
    const UnreadableConfig outcome = StartUp(path, adopted, messages);

    EXPECT_EQ(messages, "");
    EXPECT_EQ(outcome.reason, "");
    EXPECT_EQ(outcome.dropped, (std::vector<std::string>{
                                   "bindings.right.A.macro[0].text: only printable ASCII characters, new lines and tabs "
                                   "can be typed"}));
    ASSERT_EQ(adopted.size(), 1u);
    const AppConfig& config = adopted[0];

    EXPECT_TRUE(config.leftPairing.paired);
    EXPECT_EQ(config.leftPairing.controllerAddress, 0xAABBCCDDEE01u);
    EXPECT_FALSE(config.autoConnect);
    ASSERT_EQ(config.profiles.list.size(), 2u);
    const Profile& game = config.profiles.list[1];
    EXPECT_EQ(game.name, "Game");
    EXPECT_EQ(game.rules, (std::vector<AppRule>{{"", "", "game.exe"}}));
    EXPECT_EQ(game.content.bindings["right"]["X"], (json{{"press", "key_x"}}));
    EXPECT_EQ(config.profiles.fallback, "Game");
    EXPECT_FALSE(config.bindings["right"].contains("A"));
    EXPECT_EQ(config.bindings["right"]["B"], (json{{"press", "key_b"}, {"hold", "key_c"}, {"holdMs", 200}}));
    EXPECT_EQ(config.bindings["left"]["ZL"], (json{{"press", "mouse_left"}}));
    EXPECT_EQ(config.bindings["chords"].size(), 1u);

    ASSERT_FALSE(outcome.keptAs.empty());
    EXPECT_EQ(outcome.keptAs.parent_path(), dir_);
    EXPECT_EQ(outcome.keptAs.filename().string().rfind("config.unreadable-", 0), 0u) << outcome.keptAs;
    EXPECT_EQ(ReadFile(outcome.keptAs), kHandEdited);

    // What was written in its place is the configuration in force, and reads without a refusal.
    AppConfig reread = BuiltinDefaultConfig();
    std::string error;
    ASSERT_TRUE(ConfigStore(path).Load(reread, error)) << error;
    EXPECT_EQ(reread, config);

    // A second start finds nothing to leave out and keeps no second copy.
    const UnreadableConfig again = StartUp(path, adopted, messages);
    EXPECT_TRUE(again.dropped.empty());
    EXPECT_TRUE(again.keptAs.empty());
    EXPECT_EQ(FolderEntries(dir_), (std::vector<std::string>{"config.json", outcome.keptAs.filename().string()}));
}

// Each document has one part that is refused beside parts that are not: the read names the refused
// part, keeps its neighbour, and what it made is written in a form read back without a refusal.
TEST(ConfigReadInPartJson, LeavesOutTheSmallestPartAndKeepsItsNeighbours) {
    std::string seventeenChords;
    for (int i = 0; i < 17; ++i) {
        seventeenChords += std::string(i ? "," : "") + R"({"sources": ["R:A", "R:B"], "action": "key_)" +
                           static_cast<char>('a' + i) + "\"}";
    }
    const struct {
        const char* what;
        std::string document;
        std::vector<std::string> dropped;  // each dropped message starts with one of these, in order
        std::string kept;                  // a JSON pointer into the written configuration
        std::string gone;                  // and one that must not be there
    } cases[] = {
        {"an unknown source", R"({"bindings": {"right": {"Q": "key_a", "A": "key_b"}}})",
         {"bindings.right: \"Q\" is not a source of the right controller"}, "/bindings/right/A", "/bindings/right/Q"},
        {"a trigger of a binding", R"({"bindings": {"right": {"A": {"press": "key_a", "hold": {"combo": ["key_b"]}}}}})",
         {"bindings.right.A.hold.combo: takes 2 to 6"}, "/bindings/right/A/press", "/bindings/right/A/hold"},
        {"a hold time that is not a number", R"({"bindings": {"right": {"A": {"hold": "key_a", "holdMs": "slow"}, "B": "key_b"}}})",
         {"bindings.right.A.holdMs"}, "/bindings/right/B", "/bindings/right/A"},
        {"a trigger of a layer's binding",
         R"({"bindings": {"layers": [{"name": "Fn", "right": {"A": {"press": {"macro": 5}, "hold": "key_h"}}}]}})",
         {"bindings.layers[0].right.A.press.macro"}, "/bindings/layers/0/right/A/hold", ""},
        {"a chord", R"({"bindings": {"chords": [{"sources": ["R:A", "R:A"], "action": "key_a"},
                                                {"sources": ["R:A", "R:B"], "action": "key_b"}]}})",
         {"bindings.chords[0].sources: must name two different sources"}, "/bindings/chords/0/action", "/bindings/chords/1"},
        {"chords past the limit", R"({"bindings": {"chords": [)" + seventeenChords + "]}}",
         {"bindings.chords[16]: at most 16 chords"}, "/bindings/chords/15", "/bindings/chords/16"},
        {"a layer named twice", R"({"bindings": {"layers": [{"name": "Fn", "left": {"Up": "key_a"}}, {"name": "Fn"}]}})",
         {"bindings.layers[1].name: \"Fn\" names two layers"}, "/bindings/layers/0/left/Up", "/bindings/layers/1"},
        {"a side that is not an object", R"({"bindings": {"left": 5, "right": {"A": "key_a"}}})",
         {"bindings.left: must be an object"}, "/bindings/right/A", ""},
        {"a setting of a profile",
         R"({"profiles": {"list": [{"name": "Default"},
             {"name": "Game", "mouse": {"left": {"enabled": 1}}, "mapping": {"right": {"A": "key_custom:G"}}}]}})",
         {"profile \"Game\": mouse.left"}, "/profiles/list/1/mapping/right/A", ""},
        {"a binding of a profile",
         R"({"profiles": {"list": [{"name": "Default"}, {"name": "Game", "bindings": {"right": {"A": "key_a", "Q": "key_q"}}}]}})",
         {"profile \"Game\": bindings.right: \"Q\" is not a source"}, "/profiles/list/1/bindings/right/A", ""},
        {"a profile named twice, and the fallback that named it",
         R"({"profiles": {"fallback": "Game", "list": [{"name": "Default"}, {"name": ""}, {"name": "Game"}, {"name": "Game"}]}})",
         {"profiles.list[1].name: a profile name has 1 to 64", "profiles.list[3].name: \"Game\" names two profiles"},
         "/profiles/list/1/rules", "/profiles/list/2"},
        {"an active name no profile can have", R"({"profiles": {"active": ")" + std::string(65, 'x') +
                                                     R"(", "autoSwitch": false}})",
         {"profiles.active: a profile name has 1 to 64"}, "/profiles/autoSwitch", ""},
        {"a fallback that names no profile", R"({"profiles": {"fallback": "Nowhere", "autoSwitch": false}})",
         {"profiles: the fallback \"Nowhere\" names no profile"}, "/profiles/autoSwitch", ""},
        {"rules that are not a list, and a rule that is not an object",
         R"({"profiles": {"list": [{"name": "Default"}, {"name": "A", "rules": 5}, {"name": "B", "rules": [1, {"title": "b"}]}]}})",
         {"profile \"A\": rules", "profile \"B\": rules[0]"}, "/profiles/list/2/rules/0/title", "/profiles/list/2/rules/1"},
        // The active profile's entry is read under the top level, which wins: the same bad binding
        // in both places is one part left out, not two.
        {"a binding in the active profile and the top level",
         R"({"bindings": {"right": {"Q": "key_q", "A": "key_a"}},
             "profiles": {"active": "Default", "list": [{"name": "Default", "bindings": {"right": {"Q": "key_q"}}}]}})",
         {"bindings.right: \"Q\""}, "/bindings/right/A", "/bindings/right/Q"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AppConfig config = BuiltinDefaultConfig();
        std::vector<std::string> dropped;
        AppConfigFromJson(json::parse(c.document), config, dropped);
        ASSERT_EQ(dropped.size(), c.dropped.size()) << json(dropped).dump();
        for (std::size_t i = 0; i < dropped.size(); ++i) EXPECT_EQ(dropped[i].rfind(c.dropped[i], 0), 0u) << dropped[i];

        const json written = AppConfigToJson(config);
        EXPECT_TRUE(written.contains(json::json_pointer(c.kept))) << c.kept;
        if (!c.gone.empty()) {
            EXPECT_FALSE(written.contains(json::json_pointer(c.gone))) << c.gone;
        }

        AppConfig reread = BuiltinDefaultConfig();
        EXPECT_NO_THROW(AppConfigFromJson(written, reread));
        EXPECT_EQ(reread, config);

        // Saving through the page stays strict: the same document is refused whole.
        AppConfig strict = BuiltinDefaultConfig();
        EXPECT_THROW(AppConfigFromJson(json::parse(c.document), strict), json::exception);
    }
}

// The top level's own settings are not left out one by one: such a file is still set aside whole.
TEST(ConfigReadInPartJson, ATopLevelSettingOfTheWrongTypeStillRefusesTheFile) {
    AppConfig config = BuiltinDefaultConfig();
    std::vector<std::string> dropped;
    EXPECT_THROW(AppConfigFromJson(json::parse(R"({"bindings": {"right": {"Q": "key_q"}}, "pairing": {"autoConnect": "yes"}})"),
                                   config, dropped),
                 json::exception);
}
