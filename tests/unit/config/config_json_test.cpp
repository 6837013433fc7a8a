/*
 * Checks how configuration documents are read over an existing AppConfig and written back. Most
 * tests start from the defaults, apply a small JSON text with AppConfigFromJson, and compare the
 * fields or the written form. Because reading merges into the target, what the target held before
 * matters: members left out keep their value, numbers out of range are mostly clamped, and wrong
 * types in a member raise ConfigError with its path. Further tests cover Bluetooth addresses,
 * pairing status, parse error positions, profiles and the normal form of bindings.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "config/app_config.h"
#include "config/config_error.h"
#include "config/config_json.h"

using nlohmann::json;
using namespace joycon::webgui;

namespace {

// Whatever the text leaves out shows the built-in value in the result. Parse errors and
// ConfigError pass through to the caller.
AppConfig ReadOverDefaults(const std::string& text) {
    AppConfig c = BuiltinDefaultConfig();
    AppConfigFromJson(json::parse(text), c);
    return c;
}

// Every field away from its default, non-ASCII text and addresses included.
AppConfig UnusualConfig() {
    AppConfig c = BuiltinDefaultConfig();
    // The values go in by position, so their order must follow the struct. They must also lie
    // within the reader's limits, or clamping would change them and the round trip would fail.
    c.leftMouse = {false, 0.3, 0.2, 1.5, 4.0, 400, false, true, 6000, 1.25};
    c.rightMouse.baseSensitivity = 0.123456789;
    c.leftMapping = {{"ZL", "key_custom:F5"}};
    c.rightMapping = {};
    c.leftStick = {100, 0, 200, 45.0, 22.5, "a", "b", "c", "d"};
    c.serverPort = 65535;
    c.leftPairing = {true, 0xAABBCCDDEEFFull, 0x010203040506ull, "Joy-Con (L) \xC3\xA9\xE2\x82\xAC"};
    c.autoConnect = false;
    c.rightGyro = {true, GyroActivation::Toggle, GyroSpace::Local, 2, 0, true, true, 3.5, 10, 200, 1.5, 8, 20.5, 4, 12, 90};
    return c;
}

}  // namespace

TEST(ConfigJson, RoundTripRestoresEveryField) {
    for (const AppConfig& original : {BuiltinDefaultConfig(), UnusualConfig()}) {
        const json written = AppConfigToJson(original);
        // Reading starts from the opposite configuration, so a field that the writer or the reader
        // forgets keeps a wrong value and is noticed. Starting from the defaults would hide this
        // for fields that hold their default.
        const AppConfig other = original == BuiltinDefaultConfig() ? UnusualConfig() : BuiltinDefaultConfig();
        AppConfig read = other;
        // Going through text also covers number precision and the non-ASCII device name, which
        // passing the JSON value directly would not.
        AppConfigFromJson(json::parse(written.dump()), read);
        EXPECT_EQ(read, original);
        EXPECT_EQ(AppConfigToJson(read), written);
    }
}

TEST(ConfigJson, DocumentsThatAreEmptyOrNotObjectsChangeNothing) {
    for (const char* text : {"{}", "[]", "[1,2]", "5", "\"x\"", "null", "true"}) {
        // The base is far from the defaults, so a reader that reset fields instead of leaving them
        // alone would fail here.
        const AppConfig base = UnusualConfig();
        AppConfig c = base;
        EXPECT_NO_THROW(AppConfigFromJson(json::parse(text), c)) << text;
        EXPECT_EQ(c, base) << text;
    }
}

TEST(ConfigJson, WriterDropsUnknownAndOlderNames) {
    const AppConfig c =
        ReadOverDefaults(R"({"extra":1,"sticks":{"left":{"cardinalLockRadius":20000,"bogus":2}},"leftStick":{}})");
    // The older member name still sets the current field, but is not written again, so a file
    // moves to the current names when it is saved.
    EXPECT_EQ(c.leftStick.diagonalUnlockRadius, 20000);
    const std::string text = AppConfigToJson(c).dump();
    for (const char* gone : {"extra", "cardinalLockRadius", "bogus", "leftStick"}) {
        EXPECT_EQ(text.find(gone), std::string::npos) << gone;
    }
}

TEST(ConfigJson, MouseClamping) {
    struct Case { const char* member; const char* value; double expected; };
    // Whole values 0 to 12 of distanceThreshold are levels looked up in a table, so 5 gives 255
    // and 12.9 is cut to 12 and gives 500. From 13 on, the number is the threshold itself, held
    // within 50 and 4095. true counts as 1. 4294967301 is 2^32 + 5, which would become level 5 if
    // it wrapped. maxGain is not clamped here: -7.5 is kept.
    const Case cases[] = {
        {"distanceThreshold", "0", 80},     {"distanceThreshold", "5", 255},
        {"distanceThreshold", "12", 500},   {"distanceThreshold", "12.9", 500},
        {"distanceThreshold", "13", 50},    {"distanceThreshold", "-1", 50},
        {"distanceThreshold", "5000", 4095}, {"distanceThreshold", "true", 115},
        {"distanceThreshold", "-12.9", 50},  // truncates to -12: not a level
        // Outside 32 bits the value saturates rather than wrapping into the level range.
        {"distanceThreshold", "4294967301", 4095}, {"distanceThreshold", "1e300", 4095},
        {"distanceThreshold", "18446744073709551615", 4095}, {"distanceThreshold", "-1e300", 50},
        {"accelFlatMin", "100", 500},       {"accelFlatMin", "9000", 8000},
        {"accelFlatMin", "7999.99", 7999},  {"accelFlatMin", "-5000000000", 500},
        {"accelFlatMin", "5000000000", 8000},
        {"tiltScrollSensitivity", "0", 0.005}, {"tiltScrollSensitivity", "5", 2.0},
        {"tiltScrollSensitivity", "0.5", 0.5}, {"maxGain", "-7.5", -7.5},
    };
    for (const Case& c : cases) {
        // The value is inserted without quotes, so the text true becomes a JSON boolean and the
        // large numbers keep their digits for the parser.
        const std::string doc = std::string(R"({"mouse":{"right":{")") + c.member + "\":" + c.value + "}}}";
        const AppConfig read = ReadOverDefaults(doc);
        // Writing the result back lets the table pick the field by its JSON name.
        const json mouse = MouseConfigToJson(read.rightMouse);
        EXPECT_EQ(mouse[c.member].get<double>(), c.expected) << doc;
        // A document that names only the right mouse must leave the left one alone.
        EXPECT_EQ(read.leftMouse, BuiltinDefaultConfig().leftMouse) << doc;
    }
}

TEST(ConfigJson, TiltScrollAndBlockAreNeverBothOn) {
    struct Case { bool baseScroll, baseBlock; const char* doc; bool scroll, block; };
    // Block wins whenever both would end up on, even if block comes from the base and the document
    // only turns scroll on, as in the third case. To change from block to scroll, a document must
    // turn block off as well, as in the last case.
    const Case cases[] = {
        {true, false, R"({"opticalTiltScroll":true,"opticalTiltBlock":true})", false, true},
        {true, false, R"({"opticalTiltBlock":true})", false, true},
        {false, true, R"({"opticalTiltScroll":true})", false, true},
        {false, true, R"({"opticalTiltBlock":false,"opticalTiltScroll":true})", true, false},
    };
    for (const Case& c : cases) {
        MouseConfig base;
        base.opticalTiltScroll = c.baseScroll;
        base.opticalTiltBlock = c.baseBlock;
        const MouseConfig read = MouseConfigFromJson(json::parse(c.doc), base);
        EXPECT_EQ(read.opticalTiltScroll, c.scroll) << c.doc;
        EXPECT_EQ(read.opticalTiltBlock, c.block) << c.doc;
    }
}

TEST(ConfigJson, StickClampingAndOlderRadiusName) {
    struct Case { const char* doc; std::int32_t deadzone, hysteresis, radius; double four, eight; };
    // The deadzone is limited first, then the radius is raised to at least that value: a deadzone
    // of 40000 becomes 32767 and lifts the radius from 14000 to 32767. The older radius name
    // counts only if the current one is absent, so 9000 gives way to 10000. The angles stop at 45
    // and 22.5 degrees.
    const Case cases[] = {
        {R"({"deadzone":40000})", 32767, 1600, 32767, 12, 8},
        {R"({"deadzone":-5})", 0, 1600, 14000, 12, 8},
        {R"({"deadzone":true})", 1, 1600, 14000, 12, 8},
        {R"({"deadzone":20000,"diagonalUnlockRadius":15000})", 20000, 1600, 20000, 12, 8},
        {R"({"deadzone":20000})", 20000, 1600, 20000, 12, 8},  // the current radius is raised too
        {R"({"cardinalLockRadius":9000})", 8000, 1600, 9000, 12, 8},
        {R"({"cardinalLockRadius":9000,"diagonalUnlockRadius":10000})", 8000, 1600, 10000, 12, 8},
        {R"({"diagonalUnlockRadius":40000})", 8000, 1600, 32767, 12, 8},
        {R"({"diagonalUnlockRadius":-3})", 8000, 1600, 8000, 12, 8},
        {R"({"hysteresis":99999})", 8000, 32767, 14000, 12, 8},
        {R"({"hysteresis":-1})", 8000, 0, 14000, 12, 8},
        {R"({"fourWayHysteresisDegrees":90,"eightWayHysteresisDegrees":30})", 8000, 1600, 14000, 45, 22.5},
        {R"({"fourWayHysteresisDegrees":-2,"eightWayHysteresisDegrees":-1})", 8000, 1600, 14000, 0, 0},
    };
    for (const Case& c : cases) {
        const StickConfig s = StickConfigFromJson(json::parse(c.doc), BuiltinDefaultConfig().leftStick);
        EXPECT_EQ(s.deadzone, c.deadzone) << c.doc;
        EXPECT_EQ(s.hysteresis, c.hysteresis) << c.doc;
        EXPECT_EQ(s.diagonalUnlockRadius, c.radius) << c.doc;
        EXPECT_EQ(s.fourWayHysteresisDegrees, c.four) << c.doc;
        EXPECT_EQ(s.eightWayHysteresisDegrees, c.eight) << c.doc;
    }
    // Direction texts are stored as they are, without a check that they name an action, and an
    // empty text replaces the old one too.
    const StickConfig texts = StickConfigFromJson(json::parse(R"({"up":"anything at all","left":""})"), {});
    EXPECT_EQ(texts.up, "anything at all");
    EXPECT_EQ(texts.left, "");
}

TEST(ConfigJson, StickSectionAndItsOlderPlaces) {
    const AppConfig preferred = ReadOverDefaults(R"({"sticks":{"left":{"up":"new"}},"leftStick":{"up":"old"},"rightStick":{"up":"old"}})");
    EXPECT_EQ(preferred.leftStick.up, "new");
    // An object under sticks switches off both older sections, even for a side it does not
    // mention: the right stick keeps its default although rightStick says otherwise.
    EXPECT_EQ(preferred.rightStick.up, "key_up");

    // Here sticks is not an object, so it counts as absent and the older sections are read.
    const AppConfig fallback = ReadOverDefaults(R"({"sticks":5,"leftStick":{"up":"old L"},"rightStick":{"deadzone":1}})");
    EXPECT_EQ(fallback.leftStick.up, "old L");
    EXPECT_EQ(fallback.rightStick.deadzone, 1);

    const AppConfig absent = ReadOverDefaults(R"({"rightStick":{"down":"r"}})");
    EXPECT_EQ(absent.rightStick.down, "r");
    EXPECT_EQ(absent.leftStick, BuiltinDefaultConfig().leftStick);
}

TEST(ConfigJson, PortIsTakenOnlyInRange) {
    struct Case { const char* port; std::uint16_t expected; };
    // A port out of range is ignored, not clamped, so 0 and 65536 both leave 17777. 4294975584 is
    // 2^32 + 8288 and would look like a usable port if it were cut to 32 bits. Fractions are
    // dropped before the check, and true counts as 1.
    for (const Case c : {Case{"8080", 8080}, Case{"1", 1}, Case{"65535", 65535}, Case{"0", 17777},
                         Case{"-1", 17777}, Case{"65536", 17777}, Case{"4294975584", 17777},
                         Case{"8080.7", 8080}, Case{"true", 1}}) {
        const std::string doc = std::string(R"({"server":{"port":)") + c.port + "}}";
        EXPECT_EQ(ReadOverDefaults(doc).serverPort, c.expected) << doc;
    }
    EXPECT_EQ(ReadOverDefaults(R"({"server":5})").serverPort, 17777);
}

TEST(ConfigJson, MappingSidesAreReplacedWhole) {
    // An empty object is a real mapping and clears the side, while a side left out keeps its
    // buttons.
    const AppConfig emptied = ReadOverDefaults(R"({"mapping":{"left":{}}})");
    EXPECT_TRUE(emptied.leftMapping.empty());
    EXPECT_EQ(emptied.rightMapping, BuiltinDefaultConfig().rightMapping);

    // A side that is not an object is ignored. One that is an object replaces the whole mapping,
    // so the default buttons do not survive next to Q.
    const AppConfig replaced = ReadOverDefaults(R"({"mapping":{"left":5,"right":{"Q":"key_custom:F1"}}})");
    EXPECT_EQ(replaced.leftMapping, BuiltinDefaultConfig().leftMapping);
    EXPECT_EQ(replaced.rightMapping, (ButtonMapping{{"Q", "key_custom:F1"}}));
}

TEST(ConfigJson, PairingSection) {
    const AppConfig c = ReadOverDefaults(
        R"j({"pairing":{"autoConnect":false,"left":{"paired":true,"controllerAddress":"aa-bb-cc-dd-ee-ff",
            "hostAddress":"0x112233445566","deviceName":"Joy-Con (L)"},"right":7}})j");
    EXPECT_FALSE(c.autoConnect);
    EXPECT_TRUE(c.leftPairing.paired);
    EXPECT_EQ(c.leftPairing.controllerAddress, 0xAABBCCDDEEFFull);
    EXPECT_EQ(c.leftPairing.hostAddress, 0u);  // "0x" makes 13 digits
    EXPECT_EQ(c.leftPairing.deviceName, "Joy-Con (L)");
    // A right side that is not an object leaves the pairing at its default and raises no error.
    EXPECT_EQ(c.rightPairing, PairingConfig{});
}

TEST(ConfigJson, GyroSettingsClampAndKeepUnknownChoices) {
    const AppConfig c = ReadOverDefaults(R"({"gyro":{"left":{"activation":"hold","space":"sideways","horizontalAxis":"w",
        "verticalAxis":"z","sensitivity":0,"maxSpeed":1e9,"tightening":-3,"smoothingWindowMs":9000}}})");
    EXPECT_EQ(c.leftGyro.activation, GyroActivation::Hold);
    EXPECT_EQ(c.leftGyro.space, GyroSpace::Player);  // an unknown name keeps what was there
    // The name w is no axis, so the earlier 0 stays, while z gives 2.
    EXPECT_EQ(c.leftGyro.horizontalAxis, 0);
    EXPECT_EQ(c.leftGyro.verticalAxis, 2);
    // Numbers out of range move to the nearest limit: 0 becomes 0.01, 1e9 becomes 5000, -3 becomes
    // 0 and 9000 becomes 500.
    EXPECT_EQ(c.leftGyro.sensitivity, 0.01);
    EXPECT_EQ(c.leftGyro.maxSpeed, 5000);
    EXPECT_EQ(c.leftGyro.tightening, 0);
    EXPECT_EQ(c.leftGyro.smoothingWindowMs, 500);
    EXPECT_EQ(c.rightGyro, GyroConfig{});
    // An unknown name is tolerated, but a value of the wrong type is an error.
    EXPECT_THROW(ReadOverDefaults(R"({"gyro":{"right":{"enabled":"yes"}}})"), ConfigError);
}

// A calibration measures a controller; a document written before it (an older page draft, an
// imported file) must not erase it.
TEST(ConfigJson, GyroCalibrationsRoundTripAndOnlyEverAdd) {
    AppConfig c = BuiltinDefaultConfig();
    c.gyroCalibrations[0x98B6E9112202] = GyroCalibration{true, {1.5, -2.25, 30}, 0};
    c.gyroCalibrations[0x98B6E9112201] = GyroCalibration{false, {}, 17.5};
    const json written = AppConfigToJson(c);
    // Each entry is keyed by the formatted address and holds only what was measured: without a
    // bias, or with a scale of 0, that member is left out.
    EXPECT_EQ(written["gyro"]["calibrations"],
              json::parse(R"({"98:B6:E9:11:22:01":{"countsPerDegreePerSecond":17.5},
                              "98:B6:E9:11:22:02":{"bias":[1.5,-2.25,30.0]}})"));
    AppConfig read = BuiltinDefaultConfig();
    AppConfigFromJson(written, read);
    EXPECT_EQ(read.gyroCalibrations, c.gyroCalibrations);

    // An empty section removes nothing, unlike an empty mapping side.
    AppConfigFromJson(json::parse(R"({"gyro":{"calibrations":{}}})"), read);
    EXPECT_EQ(read.gyroCalibrations, c.gyroCalibrations);
    // New members join the stored ones; nonsense is skipped.
    AppConfigFromJson(json::parse(R"({"gyro":{"calibrations":{
        "98:B6:E9:11:22:02":{"countsPerDegreePerSecond":16},
        "98:B6:E9:11:22:03":{"countsPerDegreePerSecond":0.01},
        "not an address":{"bias":[1,2,3]},
        "98:B6:E9:11:22:04":{"bias":[1,2]}}}})"),
                      read);
    // The scale of 0.01, the name that is no address and the bias with two numbers must create no
    // entries. The size is checked before the lookup below, since indexing a map adds a missing
    // key and would change the count.
    EXPECT_EQ(read.gyroCalibrations.size(), 2u);
    // The new scale of 16 joins the bias stored earlier instead of replacing the entry.
    EXPECT_EQ(read.gyroCalibrations[0x98B6E9112202], (GyroCalibration{true, {1.5, -2.25, 30}, 16}));
}

TEST(BluetoothAddress, FormatAndParse) {
    // Zero stands for no address and formats as empty text, not as a row of zeros.
    EXPECT_EQ(FormatBluetoothAddress(0), "");
    EXPECT_EQ(FormatBluetoothAddress(0xAABBCCDDEEFFull), "AA:BB:CC:DD:EE:FF");
    EXPECT_EQ(FormatBluetoothAddress(0x0000000A0B0Cull), "00:00:00:0A:0B:0C");
    EXPECT_EQ(FormatBluetoothAddress(0xFFFF'AABBCCDDEEFFull), "AA:BB:CC:DD:EE:FF");  // low 48 bits only

    struct Case { const char* text; std::uint64_t address; };
    // The parser gathers hex digits, skips other characters, and accepts exactly twelve. Spaces,
    // separators and a trailing mark therefore do no harm, but the 0 of a 0x prefix counts as a
    // thirteenth digit. Failure gives 0, the same value as no address.
    for (const Case c : {Case{"AA:BB:CC:DD:EE:FF", 0xAABBCCDDEEFFull}, Case{"aa-bb-cc-dd-ee-ff", 0xAABBCCDDEEFFull},
                         Case{"AABBCCDDEEFF", 0xAABBCCDDEEFFull}, Case{" 00:00:00:0a:0b:0c!", 0xA0B0Cull},
                         Case{"", 0}, Case{"AA:BB:CC:DD:EE", 0}, Case{"0xAABBCCDDEEFF", 0},
                         Case{"AA:BB:CC:DD:EE:FF:00", 0}, Case{"gg:hh:ii:jj:kk:ll", 0}}) {
        EXPECT_EQ(ParseBluetoothAddress(c.text), c.address) << c.text;
    }
}

TEST(PairingStatus, ValidOnlyForABondWithThisAdapter) {
    struct Case { bool paired; std::uint64_t host, adapter; bool valid; };
    // The stored host must equal the adapter and must not be zero: two unknown addresses are equal
    // as well, and would otherwise pass as a valid bond.
    for (const Case c : {Case{true, 0x112233445566, 0x112233445566, true}, Case{false, 0x112233445566, 0x112233445566, false},
                         Case{true, 0x112233445566, 0x665544332211, false}, Case{true, 0, 0, false},
                         Case{true, 0x112233445566, 0, false}}) {
        const PairingConfig p{c.paired, 0xAABBCCDDEEFF, c.host, "pad"};
        const json status = PairingStatusJson(p, c.adapter);
        EXPECT_EQ(status["valid"], c.valid) << c.host << " " << c.adapter;
        // Apart from the added verdict, the status must match the stored form of the pairing
        // exactly.
        json withoutValid = status;
        withoutValid.erase("valid");
        EXPECT_EQ(withoutValid, PairingConfigToJson(p));
    }
}

// The message names the member by its path and says what was expected and found, in words the
// writer of the file knows: nothing of the JSON library's own texts.
TEST(ConfigJson, WrongTypesNameTheMemberAndWhatWasExpected) {
    struct Case { const char* doc; const char* message; };
    // Paths use the names found in the document, so an older section is reported as leftStick.up,
    // and list items carry an index counted from 0. Errors inside a profile entry start with the
    // profile's name, followed by the path within it. Booleans are reported by their value, as
    // found true or found false.
    const Case cases[] = {
        {R"({"mouse":{"left":{"enabled":1}}})", "mouse.left.enabled: expected true or false, found a number"},
        {R"({"mouse":{"right":{"baseSensitivity":true}}})", "mouse.right.baseSensitivity: expected a number, found true"},
        {R"({"mouse":{"left":{"accelFlatMin":null}}})", "mouse.left.accelFlatMin: expected a number, found null"},
        {R"({"mapping":{"right":{"A":5}}})", "mapping.right.A: expected an action id (text), found a number"},
        {R"({"sticks":{"left":{"deadzone":"9"}}})", "sticks.left.deadzone: expected a number, found text"},
        {R"({"leftStick":{"up":["key_w"]}})", "leftStick.up: expected text, found a list"},
        {R"({"gyro":{"left":{"space":false}}})", R"(gyro.left.space: expected "local" or "player", found false)"},
        {R"({"gyro":{"calibrations":{"98:B6:E9:11:22:01":{"bias":[1,"2",3]}}}})",
         "gyro.calibrations.98:B6:E9:11:22:01.bias[1]: expected a number, found text"},
        {R"({"gamepad":{"output":1}})", R"(gamepad.output: expected "keyboardMouse", "gamepad" or "both", found a number)"},
        {R"({"server":{"port":"8080"}})", "server.port: expected a number, found text"},
        {R"({"pairing":{"autoConnect":"yes"}})", "pairing.autoConnect: expected true or false, found text"},
        {R"({"pairing":{"right":{"hostAddress":0}}})", "pairing.right.hostAddress: expected text, found a number"},
        {R"({"pairing":{"left":{"deviceName":{}}}})", "pairing.left.deviceName: expected text, found an object"},
        {R"({"bindings":{"right":{"A":{"press":5}}}})",
         "bindings.right.A.press: expected an action id or an action object, found a number"},
        {R"({"bindings":{"left":{"ZL":{"id":["key_a"]}}}})", "bindings.left.ZL.id: expected text, found a list"},
        {R"({"bindings":{"right":{"A":{"hold":"key_a","holdMs":"long"}}}})",
         "bindings.right.A.holdMs: expected a number, found text"},
        {R"({"profiles":{"active":7}})", "profiles.active: expected text, found a number"},
        {R"({"profiles":{"list":[{"name":"Default"},{"name":true}]}})",
         "profiles.list[1].name: expected text, found true"},
        {R"({"profiles":{"list":[{"name":"Default"},{"name":"Game","mouse":{"left":{"enabled":1}}}]}})",
         R"(profile "Game": mouse.left.enabled: expected true or false, found a number)"},
        {R"({"profiles":{"list":[{"name":"Default","rules":[{"title":1}]}]}})",
         R"(profile "Default": rules[0].title: expected text, found a number)"},
        {R"({"notifications":{"battery":"yes"}})", "notifications.battery: expected true or false, found text"},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh target, because a failed read may already have applied part of
        // its document.
        AppConfig target = BuiltinDefaultConfig();
        try {
            AppConfigFromJson(json::parse(c.doc), target);
            ADD_FAILURE() << "no error for " << c.doc;
        } catch (const ConfigError& e) {
            // The whole text is compared, so any change of wording in the reader needs a change
            // here too.
            EXPECT_EQ(std::string(e.what()), c.message) << c.doc;
        }
    }
}

TEST(ConfigJson, NotificationsKeepWhatIsLeftOutAndClampTheThreshold) {
    const struct {
        const char* doc;
        NotificationsConfig expected;
    } cases[] = {
        {R"({"notifications":{"profile":false}})", {false, true, true, true, 20}},
        {R"({"notifications":{"connection":false,"pairing":false,"batteryLowPercent":35}})", {true, false, true, false, 35}},
        {R"({"notifications":{"batteryLowPercent":99}})", {true, true, true, true, 50}},
        {R"({"notifications":{"batteryLowPercent":0}})", {true, true, true, true, 5}},
        {R"({"notifications":[]})", {}},
    };
    // Members that are left out keep their default of on, and a threshold outside 5 to 50 moves to
    // the nearer limit: 99 becomes 50 and 0 becomes 5. A section that is a list is ignored.
    for (const auto& c : cases) EXPECT_EQ(ReadOverDefaults(c.doc).notifications, c.expected) << c.doc;
}

TEST(ConfigJson, TextThatIsNotJsonIsPlacedByLineAndColumn) {
    struct Case { const char* text; const char* message; };
    // Lines and columns count from 1 and point at the character that broke the parse. In the line
    // with the accented letter, the closing brace is the 13th character but the 14th byte. Input
    // that simply stops, and a number too large for a double, are described without a position.
    const Case cases[] = {
        {"{", "not valid JSON: it ends before the document does"},
        {"", "not valid JSON: it ends before the document does"},
        {R"({"a":1}x)", "not valid JSON at line 1, column 8"},
        {"{\n  \"a\": 1,\n}", "not valid JSON at line 3, column 1"},
        {"{\"caf\xC3\xA9\": tru}", "not valid JSON at line 1, column 13"},  // columns count characters
        {"{\"a\": \"\xFF\"}", "not valid JSON at line 1, column 8"},
        {R"({"a": 1e999})", "not valid JSON: a number in it is too large"},
    };
    for (const Case& c : cases) {
        try {
            const json parsed = json::parse(c.text);
            ADD_FAILURE() << "parsed: " << c.text << " as " << parsed.dump();
        } catch (const json::exception& e) {
            EXPECT_EQ(DescribeParseError(e, c.text), c.message) << c.text;
        }
    }
}

TEST(ConfigJson, AFileFromBeforeProfilesReadsAsItWasAndGainsOneProfile) {
    json old = AppConfigToJson(UnusualConfig());
    // Without these two sections the document looks like one written before profiles existed.
    old.erase("bindings");
    old.erase("profiles");
    AppConfig read = BuiltinDefaultConfig();
    AppConfigFromJson(old, read);
    json written = AppConfigToJson(read);
    EXPECT_EQ(written["bindings"], EmptyBindings());
    ASSERT_EQ(written["profiles"]["list"].size(), 1u);
    const json profile = written["profiles"]["list"][0];
    EXPECT_EQ(written["profiles"]["active"], "Default");
    // The single profile is filled from the settings at the top level, not from the defaults.
    for (const char* member : {"mapping", "mouse", "sticks"}) EXPECT_EQ(profile[member], old[member]) << member;
    EXPECT_EQ(profile["gyro"]["right"], old["gyro"]["right"]);
    written.erase("bindings");
    written.erase("profiles");
    // Apart from the two new sections, reading and writing again must change nothing.
    EXPECT_EQ(written, old);
}

TEST(ConfigJson, ProfilesSwitchThroughTheDocumentAndKeepTheOneLeft) {
    AppConfig c = BuiltinDefaultConfig();
    AppConfigFromJson(json::parse(R"({"profiles": {"list": [{"name": "Default"},
        {"name": "Game", "mapping": {"right": {"A": "key_custom:G"}}, "rules": [{"windowClass": "game"}]}]}})"), c);
    // Game is only listed here, not active, so its mapping must not reach the settings in use.
    EXPECT_EQ(c.rightMapping.at("A"), "key_custom:X");

    // Another active profile comes from its entry; the document's top level applies over it.
    AppConfigFromJson(json::parse(R"({"profiles": {"active": "Game"}, "sticks": {"right": {"deadzone": 100}}})"), c);
    EXPECT_EQ(c.profiles.active, "Game");
    // The entry's right mapping replaces the whole side, so A is the only button left.
    EXPECT_EQ(c.rightMapping, (ButtonMapping{{"A", "key_custom:G"}}));
    EXPECT_EQ(c.rightStick.deadzone, 100);
    const json written = AppConfigToJson(c);
    // On the switch, the settings in use go back into the entry being left, so Default still has
    // its own mapping.
    EXPECT_EQ(written["profiles"]["list"][0]["mapping"]["right"]["A"], "key_custom:X");
    // The deadzone given at the top level becomes part of the profile that is now active, and so
    // is saved in its entry.
    EXPECT_EQ(written["profiles"]["list"][1]["sticks"]["right"]["deadzone"], 100);
    EXPECT_EQ(written["profiles"]["list"][1]["rules"][0],
              (json{{"executable", ""}, {"title", ""}, {"windowClass", "game"}}));

    // Reading starts from the defaults, so equality shows that the written document alone carries
    // the active profile and all entries.
    AppConfig back = BuiltinDefaultConfig();
    AppConfigFromJson(json::parse(written.dump()), back);
    EXPECT_EQ(back, c);
}

TEST(ConfigJson, BindingsAndProfilesThatCannotBeReadAreRefusedWithWhereAndWhy) {
    const struct {
        const char* document;
        const char* says;
    } cases[] = {
        {R"({"bindings": {"right": {"Q": "key_a"}}})", "bindings.right: \"Q\" is not a source"},
        {R"({"bindings": {"left": {"A": "key_a"}}})", "\"A\" is not a source of the left controller"},
        {R"({"bindings": {"right": {"A": {"combo": ["key_a"]}}}})", "takes 2 to 6"},
        {R"({"bindings": {"right": {"A": {"id": "key_a", "combo": ["key_a", "key_b"]}}}})", "exactly one of"},
        {R"({"bindings": {"right": {"A": {"macro": [{"text": "caf\u00e9"}]}}}})", "printable ASCII"},
        {R"({"bindings": {"right": {"A": {"macro": [{"jump": 1}]}}}})", "\"jump\" is not a macro step"},
        {R"({"bindings": {"right": {"A": {"layer": "Fn", "mode": "sometimes"}}}})", "\"hold\" or \"toggle\""},
        {R"({"bindings": {"layers": [{"name": "Fn"}, {"name": "Fn"}]}})", "\"Fn\" names two layers"},
        {R"({"bindings": {"chords": [{"sources": ["R:A", "R:A"], "action": "key_a"}]}})", "two different sources"},
        {R"({"bindings": {"chords": [{"sources": ["R:A", "X:B"], "action": "key_a"}]}})", "\"X:B\" is not a source"},
        {R"({"profiles": {"list": [{"name": "A"}, {"name": "A"}]}})", "\"A\" names two profiles"},
        {R"({"profiles": {"list": [{"name": ""}]}})", "1 to 64 characters"},
        {R"({"profiles": {"fallback": "Nowhere"}})", "the fallback \"Nowhere\" names no profile"},
    };
    for (const auto& c : cases) {
        AppConfig config = BuiltinDefaultConfig();
        try {
            AppConfigFromJson(json::parse(c.document), config);
            ADD_FAILURE() << c.document << " was accepted";
        } catch (const json::exception& e) {
            // Only a characteristic part of the message is searched for, so the text around it may
            // change without breaking the test.
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

TEST(ConfigJson, BindingsAreWrittenInOneFormWithTimesInRange) {
    AppConfig c = BuiltinDefaultConfig();
    AppConfigFromJson(json::parse(R"({"bindings": {"right": {
        "A": "key_a",
        "B": {"id": "key_b"},
        "X": {"hold": {"id": "key_c", "turbo": 99, "toggle": false}, "holdMs": 1},
        "Y": {"doubleTap": "key_d"}},
      "layers": [{"name": "Fn", "left": {"ZL": {"hold": "key_e"}}}]}})"), c);
    const json& right = c.bindings["right"];
    // The short form with a bare action id and the object holding only an id both end up as a
    // press with plain text, so later readers meet one form.
    EXPECT_EQ(right["A"], (json{{"press", "key_a"}}));
    EXPECT_EQ(right["B"], (json{{"press", "key_b"}}));
    // An action object stays only where it says more than its id. Here turbo is limited from 99 to
    // 30, toggle is dropped because false is the default, and holdMs rises from 1 to 50.
    EXPECT_EQ(right["X"], (json{{"hold", {{"id", "key_c"}, {"turbo", 30}}}, {"holdMs", 50}}));
    // A time that is left out is written with its default: 250 for a double tap, and 200 for the
    // hold in the layer below.
    EXPECT_EQ(right["Y"], (json{{"doubleTap", "key_d"}, {"doubleTapMs", 250}}));
    // In a layer, a binding without a press maps the press to nothing instead of the base's.
    EXPECT_EQ(c.bindings["layers"][0]["left"]["ZL"], (json{{"hold", "key_e"}, {"holdMs", 200}, {"press", "none"}}));
}
