/*
 * Pins the built-in configuration, the action catalogue and the UI schema to literals written out
 * here. BuiltinDefaultConfig is checked first member by member and then as a value: two calls must
 * be equal yet share nothing. The schema test builds on the catalogue test, since it compares the
 * schema's "actions" with ActionsCatalogJson, whose contents the test before it spells out. A
 * default changed on purpose has to be changed here too.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/app_config.h"

using joycon::webgui::ActionsCatalogJson;
using joycon::webgui::AppConfig;
using joycon::webgui::BuiltinDefaultConfig;
using joycon::webgui::ButtonMapping;
using joycon::webgui::UiSchemaJson;

TEST(BuiltinDefaults, ValuesOfEveryRecord) {
    const AppConfig c = BuiltinDefaultConfig();
    // Pointers, so both sides run through the same checks without copying a record. The doubles
    // are compared exactly: a member that held 0.1 in single precision would not equal the double
    // literal.
    for (const auto* m : {&c.leftMouse, &c.rightMouse}) {
        EXPECT_TRUE(m->enabled);
        EXPECT_EQ(m->baseSensitivity, 0.1);
        EXPECT_EQ(m->acceleration, 0.04);
        EXPECT_EQ(m->exponent, 0.5);
        EXPECT_EQ(m->maxGain, 2.5);
        EXPECT_EQ(m->distanceThreshold, 2750);
        EXPECT_TRUE(m->opticalTiltScroll);
        EXPECT_FALSE(m->opticalTiltBlock);
        EXPECT_EQ(m->accelFlatMin, 2800);
        EXPECT_EQ(m->tiltScrollSensitivity, 0.08);
    }
    for (const auto* s : {&c.leftStick, &c.rightStick}) {
        EXPECT_EQ(s->deadzone, 8000);
        EXPECT_EQ(s->hysteresis, 1600);
        EXPECT_EQ(s->diagonalUnlockRadius, 14000);
        EXPECT_EQ(s->fourWayHysteresisDegrees, 12.0);
        EXPECT_EQ(s->eightWayHysteresisDegrees, 8.0);
        EXPECT_EQ(s->up, "key_up");
        EXPECT_EQ(s->right, "key_right");
    }
    // The left stick's down and left are crossed; the right one's are straight.
    EXPECT_EQ(c.leftStick.down, "key_left");
    EXPECT_EQ(c.leftStick.left, "key_down");
    EXPECT_EQ(c.rightStick.down, "key_down");
    EXPECT_EQ(c.rightStick.left, "key_left");

    // The whole mapping is compared, so a missing or extra button fails just like a changed
    // action. The outer parentheses are needed: the preprocessor would otherwise split the macro's
    // arguments at the commas inside the braces.
    EXPECT_EQ(c.leftMapping, (ButtonMapping{{"Capture", "key_custom:W"}, {"Down", "key_custom:Z"},
                                            {"L", "mouse_left"},          {"L3", "key_shift"},
                                            {"Left", "key_custom:CTRL"},  {"Minus", "key_custom:Q"},
                                            {"Right", "key_custom:X"},    {"SL", "key_custom:E"},
                                            {"SR", "key_custom:SPACE"},   {"Up", "key_custom:C"},
                                            {"ZL", "mouse_right"}}));
    EXPECT_EQ(c.rightMapping, (ButtonMapping{{"A", "key_custom:X"},     {"B", "key_custom:Z"},
                                             {"C", "key_custom:W"},     {"Home", "key_custom:s"},
                                             {"Plus", "key_custom:Q"},  {"R", "mouse_left"},
                                             {"R3", "key_custom:SHIFT"}, {"SL", "key_space"},
                                             {"SR", "key_e"},           {"X", "key_custom:C"},
                                             {"Y", "key_custom:CTRL"},  {"ZR", "mouse_right"}}));

    EXPECT_EQ(c.serverPort, 17777);
    EXPECT_TRUE(c.autoConnect);
    // An unpaired side holds the number 0 for both addresses here; the schema test below expects
    // the same state as empty strings.
    for (const auto* p : {&c.leftPairing, &c.rightPairing}) {
        EXPECT_FALSE(p->paired);
        EXPECT_EQ(p->controllerAddress, 0u);
        EXPECT_EQ(p->hostAddress, 0u);
        EXPECT_EQ(p->deviceName, "");
    }
}

TEST(BuiltinDefaults, EachCallIsAnIndependentValue) {
    AppConfig a = BuiltinDefaultConfig();
    const AppConfig b = BuiltinDefaultConfig();
    EXPECT_EQ(a, b);
    // The left defaults have no "Home", so this adds an entry, while the next two lines overwrite
    // a string and a number. The last check asks for a third value, which would show the edits if
    // they had reached shared state.
    a.leftMapping["Home"] = "none";
    a.rightStick.up = "key_w";
    a.leftMouse.maxGain = 9;
    EXPECT_NE(a, b);
    EXPECT_EQ(b, BuiltinDefaultConfig());
}

TEST(ActionsCatalog, IdsInPickerOrder) {
    const std::vector<std::string> expected = {
        "none",      "mouse_left", "mouse_right", "mouse_middle", "mouse_wheel_up", "mouse_wheel_down",
        "key_space", "key_enter",  "key_escape",  "key_tab",      "key_ctrl",       "key_shift",
        "key_alt",   "key_up",     "key_down",    "key_left",     "key_right",      "key_w",
        "key_a",     "key_s",      "key_d",       "key_q",        "key_e",          "key_r",
        "key_f",     "key_1",      "key_2",       "key_3",        "key_4",          "key_5",
        "gyro_hold", "gyro_toggle", "key_custom"};
    // Comparing vectors checks the order as well as the ids. The conversion throws if an element
    // is not a string.
    EXPECT_EQ(ActionsCatalogJson().get<std::vector<std::string>>(), expected);
}

TEST(UiSchema, ActionsThenDefaultsWithEmptyPairing) {
    const nlohmann::json schema = UiSchemaJson();
    ASSERT_TRUE(schema.is_object());
    EXPECT_EQ(schema.size(), 2u);
    // nlohmann::json keeps object keys sorted by default, so "actions" comes before "defaults"
    // whatever the order of insertion.
    EXPECT_EQ(schema.begin().key(), "actions");
    EXPECT_EQ(schema["actions"], ActionsCatalogJson());
    const nlohmann::json& d = schema["defaults"];
    for (const char* side : {"left", "right"}) {
        // Equality covers the full set of keys, so a member added to the pairing record must be
        // added here.
        EXPECT_EQ(d["pairing"][side],
                  (nlohmann::json{{"controllerAddress", ""}, {"deviceName", ""}, {"hostAddress", ""}, {"paired", false}}));
    }
    EXPECT_EQ(d["pairing"]["autoConnect"], true);
    EXPECT_EQ(d["server"]["port"], 17777);
    EXPECT_EQ(d["mapping"]["right"]["Home"], "key_custom:s");
}
