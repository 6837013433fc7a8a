#include <gtest/gtest.h>

#include <vector>

#include "config/action_catalog.h"
#include "config/key_names.h"
#include "mapping/button_actions.h"
#include "output/recording_output_sink.h"

namespace joycon::webgui {
namespace {

using transport::JoyConSide;
using Calls = std::vector<SinkCall>;

TEST(KeyNames, ParseKeyName) {
    struct Case {
        const char* name;
        std::uint16_t key;
    };
    const Case cases[] = {
        {"SPACE", 0x20}, {"space", 0x20}, {"Enter", 0x0D}, {"ESC", 0x1B}, {"escape", 0x1B}, {"TAB", 0x09},
        {"ctrl", 0x11}, {"CONTROL", 0x11}, {"SHIFT", 0x10}, {"ALT", 0x12}, {"LEFT", 0x25}, {"right", 0x27},
        {"UP", 0x26}, {"DOWN", 0x28}, {"a", 0x41}, {"Z", 0x5A}, {"s", 0x53}, {"0", 0x30}, {"9", 0x39},
        {"F", 0x46}, {"F1", 0x70}, {"f9", 0x78}, {"F10", 0x79}, {"F11", 0x7A}, {"f12", 0x7B},
        // Nothing else is a key name.
        {"", 0}, {"F0", 0}, {"F13", 0}, {"F01", 0}, {"PGUP", 0}, {"!", 0}, {"AB", 0}, {" A", 0}, {"SPACE ", 0},
        {"\xC3\xA9", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseKeyName(c.name), c.key) << '"' << c.name << '"';
}

TEST(ActionCatalog, IdsAreExactAndEveryKeyIdPressesAKey) {
    for (const auto& entry : ActionCatalog()) {
        EXPECT_EQ(CompileAction(entry.id), entry.action) << entry.id;
        if (entry.id.starts_with("key_") && entry.id != "key_custom") {
            EXPECT_EQ(entry.action.kind, ActionKind::Key) << entry.id;
            EXPECT_NE(entry.action.key, 0) << entry.id;
        }
    }
    EXPECT_EQ(CompileAction("key_space").key, 0x20);
    EXPECT_EQ(CompileAction("key_5").key, 0x35);
    EXPECT_EQ(CompileAction("key_left").key, 0x25);
    EXPECT_EQ(CompileAction("key_custom:f5").key, 0x74);
    for (const char* id : {"KEY_SPACE", "key_custom", "key_space ", "key_custom:key_space", "key_custom:"})
        EXPECT_EQ(CompileAction(id).kind, ActionKind::Unknown) << id;
}

TEST(PerformAction, EachActionOnPressAndRelease) {
    struct Case {
        const char* action;
        Calls press;
        Calls release;
    };
    const Case cases[] = {
        {"mouse_left", {SinkCall::Button(0, true)}, {SinkCall::Button(0, false)}},
        {"mouse_right", {SinkCall::Button(1, true)}, {SinkCall::Button(1, false)}},
        {"mouse_middle", {SinkCall::Button(2, true)}, {SinkCall::Button(2, false)}},
        {"mouse_wheel_up", {SinkCall::WheelBy(120)}, {}},
        {"mouse_wheel_down", {SinkCall::WheelBy(-120)}, {}},
        {"key_space", {SinkCall::KeyPress("L:X", 0x20, true, true)}, {SinkCall::KeyPress("L:X", 0x20, false, false)}},
        // Modifiers never repeat.
        {"key_shift", {SinkCall::KeyPress("L:X", 0x10, true, false)}, {SinkCall::KeyPress("L:X", 0x10, false, false)}},
        {"key_custom:ctrl", {SinkCall::KeyPress("L:X", 0x11, true, false)}, {SinkCall::KeyPress("L:X", 0x11, false, false)}},
        {"key_custom:ALT", {SinkCall::KeyPress("L:X", 0x12, true, false)}, {SinkCall::KeyPress("L:X", 0x12, false, false)}},
        {"key_custom:f12", {SinkCall::KeyPress("L:X", 0x7B, true, true)}, {SinkCall::KeyPress("L:X", 0x7B, false, false)}},
        {"key_custom:s", {SinkCall::KeyPress("L:X", 0x53, true, true)}, {SinkCall::KeyPress("L:X", 0x53, false, false)}},
        // Nothing at all.
        {"key_custom:", {}, {}}, {"key_custom:F13", {}, {}}, {"key_custom:F0", {}, {}}, {"key_custom:PGUP", {}, {}},
        {"key_custom", {}, {}}, {"KEY_SPACE", {}, {}}, {"", {}, {}}, {"Mouse_Left", {}, {}},
    };
    for (const auto& c : cases) {
        RecordingOutputSink sink;
        PerformAction(sink, "L:X", c.action, true);
        EXPECT_EQ(sink.Calls(), c.press) << c.action;
        sink.Clear();
        PerformAction(sink, "L:X", c.action, false);
        EXPECT_EQ(sink.Calls(), c.release) << c.action;
    }
}

class SourceStateTest : public ::testing::Test {
protected:
    void Set(std::string_view name, bool pressed) {
        const auto source = SourceIndexOf(side.side, name);
        ASSERT_TRUE(source) << name;
        ApplySourceState(side, sink, *source, pressed, CompileSide(config, side.side).actions[*source]);
    }
    AppConfig config = BuiltinDefaultConfig();
    SideContext side{JoyConSide::Right};
    RecordingOutputSink sink;
};

TEST_F(SourceStateTest, LookupPrefersTheMappingOverTheStickSetting) {
    config.rightMapping["StickUp"] = "mouse_middle";
    config.rightMapping["Empty"] = "";
    EXPECT_EQ(LookupAction(config, JoyConSide::Right, "StickUp"), "mouse_middle");
    EXPECT_EQ(LookupAction(config, JoyConSide::Right, "StickDown"), "key_down");
    EXPECT_EQ(LookupAction(config, JoyConSide::Left, "StickDown"), "key_left");
    EXPECT_EQ(LookupAction(config, JoyConSide::Right, "A"), "key_custom:X");
    EXPECT_EQ(LookupAction(config, JoyConSide::Left, "A"), "none");
    EXPECT_EQ(LookupAction(config, JoyConSide::Right, "Empty"), "");
}

TEST_F(SourceStateTest, AStickDirectionIsReleasedWithTheActionThatPressedIt) {
    // A mapping entry named like a direction must not make the release differ from the press.
    config.rightMapping["StickUp"] = "key_x";
    Set("StickUp", true);
    ReleaseSide(side, CompileSide(config, side.side), sink);
    EXPECT_EQ(sink.Calls(), (Calls{SinkCall::KeyPress("R:StickUp", 0x26, true, true),
                                   SinkCall::KeyPress("R:StickUp", 0x26, false, false)}));
}

TEST_F(SourceStateTest, OnlyChangesProduceOutput) {
    config.rightMapping["X"] = "mouse_wheel_up";
    config.rightMapping["B"] = "";
    Set("X", false);  // an unseen source counts as released
    Set("X", true);
    Set("X", true);
    Set("X", false);
    Set("B", true);
    Set("B", false);
    EXPECT_EQ(sink.Calls(), (Calls{SinkCall::WheelBy(120)}));
}

TEST_F(SourceStateTest, TwoSourcesOnOneKeyAreTrackedApart) {
    config.rightMapping["A"] = "key_custom:Q";
    config.rightMapping["B"] = "key_q";
    Set("A", true);
    Set("B", true);
    Set("A", false);
    Set("B", false);
    EXPECT_EQ(sink.Calls(), (Calls{SinkCall::KeyPress("R:A", 0x51, true, true), SinkCall::KeyPress("R:B", 0x51, true, true),
                                   SinkCall::KeyPress("R:A", 0x51, false, false),
                                   SinkCall::KeyPress("R:B", 0x51, false, false)}));
}

TEST_F(SourceStateTest, NoneCancelsTheSourcesOwnRepeatOnEveryChange) {
    config.rightMapping["Y"] = "none";
    Set("Y", true);
    Set("Y", false);
    EXPECT_EQ(sink.Calls(), (Calls{SinkCall::Cancel("R:Y"), SinkCall::Cancel("R:Y")}));
}

TEST_F(SourceStateTest, ReleaseSideReleasesWhatIsHeldWithItsCurrentAction) {
    config.rightMapping["Y"] = "none";
    Set("R", true);        // mouse_left
    Set("Y", true);        // none
    Set("StickUp", true);  // key_up from the stick setting
    Set("A", false);
    side.fourWayDirection = 0;
    side.eightWaySector = 2;
    side.diagonalMode = true;
    sink.Clear();

    ReleaseSide(side, CompileSide(config, side.side), sink);
    Calls calls = sink.Calls();
    std::sort(calls.begin(), calls.end(), [](const SinkCall& a, const SinkCall& b) { return a.op < b.op; });
    EXPECT_EQ(calls, (Calls{SinkCall::Button(0, false), SinkCall::KeyPress("R:StickUp", 0x26, false, false),
                            SinkCall::Cancel("R:Y")}));
    EXPECT_EQ(side.fourWayDirection, -1);
    EXPECT_EQ(side.eightWaySector, -1);
    EXPECT_FALSE(side.diagonalMode);

    sink.Clear();
    ReleaseSide(side, CompileSide(config, side.side), sink);
    EXPECT_TRUE(sink.Calls().empty()) << "released sources stay released";
    Set("R", true);
    EXPECT_EQ(sink.Calls(), (Calls{SinkCall::Button(0, true)})) << "a released entry presses again";
}

}  // namespace
}  // namespace joycon::webgui
