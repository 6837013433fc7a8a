/*
 * Checks the steps from a configured button to a key press. ParseKeyName turns a key name into a
 * key code, CompileAction turns an action id into an action and uses such names after
 * "key_custom:", and LookupAction picks the id for a button from the configuration. The tests call
 * these functions directly and need no output device.
 */
#include <gtest/gtest.h>

#include "config/action_catalog.h"
#include "config/key_names.h"
#include "mapping/button_actions.h"

namespace joycon::webgui {
namespace {

using transport::JoyConSide;

TEST(KeyNames, ParseKeyName) {
    struct Case {
        const char* name;
        std::uint16_t key;
    };
    // Case does not matter and several names may share a code. Function keys count up from F1 at
    // 0x70, so F9 is 0x78; 0 means that the name is no key.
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
        // Compiling an id must give the same action as its catalog entry, so the two cannot drift
        // apart.
        EXPECT_EQ(CompileAction(entry.id), entry.action) << entry.id;
        // The bare key_custom entry is left out because it names no key until one follows the
        // colon.
        if (entry.id.starts_with("key_") && entry.id != "key_custom") {
            EXPECT_EQ(entry.action.kind, ActionKind::Key) << entry.id;
            EXPECT_NE(entry.action.key, 0) << entry.id;
        }
    }
    EXPECT_EQ(CompileAction("key_space").key, 0x20);
    EXPECT_EQ(CompileAction("key_5").key, 0x35);
    EXPECT_EQ(CompileAction("key_left").key, 0x25);
    // The part after the colon is a key name, so lower case works: f5 is 0x70 + 4 = 0x74.
    EXPECT_EQ(CompileAction("key_custom:f5").key, 0x74);
    // Ids themselves must match exactly, including case and trailing spaces, and an id is not
    // accepted as a key name after the colon.
    for (const char* id : {"KEY_SPACE", "key_custom", "key_space ", "key_custom:key_space", "key_custom:"})
        EXPECT_EQ(CompileAction(id).kind, ActionKind::Unknown) << id;
}

TEST(LookupAction, PrefersTheMappingOverTheStickSetting) {
    AppConfig config = BuiltinDefaultConfig();
    // Only this direction gets a mapping entry; StickDown below still takes its action from the
    // stick setting, which differs between the two sides.
    config.rightMapping["StickUp"] = "mouse_middle";
    config.rightMapping["Empty"] = "";
    EXPECT_EQ(LookupAction(config, JoyConSide::Right, "StickUp"), "mouse_middle");
    EXPECT_EQ(LookupAction(config, JoyConSide::Right, "StickDown"), "key_down");
    EXPECT_EQ(LookupAction(config, JoyConSide::Left, "StickDown"), "key_left");
    EXPECT_EQ(LookupAction(config, JoyConSide::Right, "A"), "key_custom:X");
    EXPECT_EQ(LookupAction(config, JoyConSide::Left, "A"), "none");
    EXPECT_EQ(LookupAction(config, JoyConSide::Right, "Empty"), "");
}

}  // namespace
}  // namespace joycon::webgui
