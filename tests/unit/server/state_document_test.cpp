/*
 * Checks how a runtime snapshot becomes the JSON state document, without a server or a running
 * runtime. Each test fills a snapshot or a single side by hand, converts it and compares the
 * result. Many comparisons use the dumped text instead of the value, since the library treats 10
 * and 10.0 as equal and only the text fixes the number format and the full set of keys.
 */
#include <gtest/gtest.h>

#include <string>

#include "http/state_document.h"

using namespace joycon::webgui;
using joycon::transport::JoyConSide;
using nlohmann::json;

namespace {

// The two sides are labelled by hand because each SideState carries its own side, which the
// document writes out.
RuntimeSnapshot FreshSnapshot() {
    RuntimeSnapshot snapshot;
    snapshot.config = BuiltinDefaultConfig();
    snapshot.left.side = JoyConSide::Left;
    snapshot.right.side = JoyConSide::Right;
    return snapshot;
}

}  // namespace

TEST(StateDocument, BeforeAnyControllerConnected) {
    const json document = StateDocumentJson(FreshSnapshot());
    EXPECT_EQ(document["ok"], true);
    EXPECT_FALSE(document.contains("platform"));
    EXPECT_EQ(document["notice"].dump(), R"({"code":"","id":0,"port":0,"reason":"","side":"left"})");
    EXPECT_EQ(document["pairing"]["hostAddress"], "");
    EXPECT_EQ(document["mouseStats"].dump(),
              R"({"averageDispatchUs":0.0,"gatedPackets":0,"injectedMoves":0,"lastDistance":65535,)"
              R"("maxDispatchUs":0.0,"maxDistance":0,"minDistance":65535,"movedPackets":0})");

    // Null means "not known yet" and is used for the battery and temperature readings, while the
    // raw fields beside them stay 0. A voltage of 0 therefore gives null for the percentage,
    // although 1 mV, tested below, gives 0.
    const json& left = document["left"];
    EXPECT_EQ(left.size(), 37u);
    EXPECT_EQ(left.dump(),
              R"({"accelX":0,"accelY":0,"accelZ":0,"averageIntervalMs":0.0,"batteryCurrentRaw":0,)"
              R"("batteryCurrent_mA":0.0,"batteryLevel":null,"batteryPercentApprox":null,"batteryVoltageMv":0,"buttonBits":0,)"
              R"("chargerBits67":0,"chargerCableConnected":false,"deviceName":"","error":"","gyroX":0,"gyroY":0,)"
              R"("gyroZ":0,"magnetometerX":0,"magnetometerY":0,"magnetometerZ":0,"opticalDistance":65535,)"
              R"("opticalX":0,"opticalY":0,"packetCount":0,"rateHz":0.0,"raw":[],"rawLength":0,"side":"left",)"
              R"("status":"disconnected","stickLX":0,"stickLY":0,"stickRX":0,"stickRY":0,)"
              R"("temperatureCelsius":null,"temperatureRaw":0,"temperatureSecondaryRaw":0,)"
              R"("temperatureValid":false})");
    EXPECT_EQ(document["right"]["side"], "right");
}

TEST(StateDocument, SideValues) {
    SideState side;
    side.side = JoyConSide::Right;
    side.status = SideStatus::Connected;
    side.deviceName = "Joy-Con \xC3\xA9\xF0\x9F\x8E\xAE";  // é (one UTF-16 unit), a game pad emoji (two)
    side.packetCount = 1234567890123ull;
    side.averageIntervalMs = 10;
    side.rateHz = 100;
    side.report.batteryVoltageMv = 3450;
    side.report.batteryCurrentRaw = -250;
    side.report.temperatureValid = true;
    side.report.temperatureCelsius = 36.2992134f;
    side.report.stickLY = -32767;
    side.rawBytes = {0x00, 0x7F, 0xFF};

    const json object = SideStateJson(side);
    EXPECT_EQ(object["status"], "connected");
    // Non-ASCII text is replaced by one question mark for each UTF-16 unit: one for the letter and
    // two for the emoji make three.
    EXPECT_EQ(object["deviceName"], "Joy-Con ???");
    // The count is beyond 32 bits, so a narrower conversion on the way would show here.
    EXPECT_EQ(object["packetCount"].dump(), "1234567890123");
    EXPECT_EQ(object["averageIntervalMs"].dump(), "10.0");
    EXPECT_EQ(object["batteryPercentApprox"], 50);
    // The raw current is in hundredths of a milliampere: -250 / 100 = -2.5, and 1916 further down
    // gives 19.16.
    EXPECT_EQ(object["batteryCurrent_mA"].dump(), "-2.5");
    // The temperature is a float widened to double, so the text shows the digits of the widened
    // value and not the literal above.
    EXPECT_EQ(object["temperatureCelsius"].dump(), "36.29921340942383");
    EXPECT_EQ(object["stickLY"].dump(), "-32767");
    EXPECT_EQ(object["raw"].dump(), "[0,127,255]");
    EXPECT_EQ(object["rawLength"], 3);

    side.report.batteryCurrentRaw = 1916;
    EXPECT_EQ(SideStateJson(side)["batteryCurrent_mA"].dump(), "19.16");

    // Status numbers outside the enum, here 4 and -1, must give "unknown" instead of failing.
    // "connected" was already checked above.
    for (const auto& [status, text] : {std::pair{0, "disconnected"}, {1, "connecting"}, {3, "error"},
                                        {4, "unknown"}, {-1, "unknown"}}) {
        side.status = static_cast<SideStatus>(status);
        EXPECT_EQ(SideStateJson(side)["status"], text) << status;
    }
}

TEST(StateDocument, BatteryPercent) {
    // The expected values fit (mV - 3200) / 5, cut to a whole number and held between 0 and 100:
    // 3450 gives 250 / 5 = 50, 3201 gives 0.2 and so 0, and 3701 gives 100.2 and so 100.
    const std::pair<int, int> cases[] = {{1, 0},      {3200, 0},    {3201, 0},    {3450, 50},
                                         {3600, 80},  {3701, 100},  {3702, 100},  {65535, 100}};
    for (const auto& [millivolts, percent] : cases) {
        EXPECT_EQ(BatteryPercentApprox(static_cast<std::uint16_t>(millivolts)), percent) << millivolts;
    }
}

TEST(StateDocument, PairingValidOnlyForTheCurrentAdapter) {
    RuntimeSnapshot snapshot = FreshSnapshot();
    snapshot.config.autoConnect = false;
    snapshot.config.leftPairing = {true, 0xAABBCCDDEEFFull, 0x112233445566ull, "Joy-Con (L)"};
    // This pairing was made with another host address than the one set below, so it remains listed
    // as paired but is not valid.
    snapshot.config.rightPairing = {true, 0x010203040506ull, 0x665544332211ull, "Joy-Con (R)"};
    snapshot.hostAddress = 0x112233445566ull;

    json pairing = StateDocumentJson(snapshot)["pairing"];
    EXPECT_EQ(pairing["autoConnect"], false);
    EXPECT_EQ(pairing["hostAddress"], "11:22:33:44:55:66");
    // The raw strings need the delimiter j, because the device name contains a closing parenthesis
    // followed by a quote, which would end a plain raw string.
    EXPECT_EQ(pairing["left"].dump(),
              R"j({"controllerAddress":"AA:BB:CC:DD:EE:FF","deviceName":"Joy-Con (L)",)j"
              R"j("hostAddress":"11:22:33:44:55:66","paired":true,"valid":true})j");
    EXPECT_EQ(pairing["right"]["valid"], false);

    // Address 0 means that no adapter is known. It is written as an empty string, and even the
    // pairing that matched before is no longer valid.
    snapshot.hostAddress = 0;
    pairing = StateDocumentJson(snapshot)["pairing"];
    EXPECT_EQ(pairing["hostAddress"], "");
    EXPECT_EQ(pairing["left"]["valid"], false);
}

TEST(StateDocument, NoticeAndStats) {
    RuntimeSnapshot snapshot = FreshSnapshot();
    // Filled by position: id, code, side, port, reason. The document sorts its keys, so the text
    // below has another order.
    snapshot.notice = {3, "duplicateSameSide", JoyConSide::Right, 0, ""};
    snapshot.mouseStats.averageDispatchUs = 12.5;
    snapshot.mouseStats.maxDistance = 900;
    const json document = StateDocumentJson(snapshot);
    EXPECT_EQ(document["notice"].dump(), R"({"code":"duplicateSameSide","id":3,"port":0,"reason":"","side":"right"})");
    EXPECT_EQ(document["mouseStats"]["averageDispatchUs"].dump(), "12.5");
    EXPECT_EQ(document["mouseStats"]["maxDistance"], 900);
}
