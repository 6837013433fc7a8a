// The whole program on BlueZ: started with no Bluetooth option and the fake bluetoothd as the
// system's, a controller connected from the API streams into /api/state and its button reaches
// another client of the X server; bluetoothd starting after the program; a stop signal during a
// connect.

#include <gtest/gtest.h>

#include <signal.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#undef None  // Xlib's macro would clash with names in the test framework's templates

#include "controller_reports.h"
#include "fake_bluez.h"
#include "linux/x_observer.h"
#include "linux/xvfb_server.h"
#include "mapper_process.h"
#include "transport/controller_characteristics.h"

namespace joycon::testing {
namespace {

using namespace std::chrono_literals;

// Merges at the top level: a key in options replaces the controller's whole value for that key, so
// a nested object or the services array would be swapped out, not merged. The device comes in by
// value, so the caller's object stays as it was. With(FakeController(...), {{"paired", true}})
// thus keeps the address, delays and services and adds one key.
nlohmann::json With(nlohmann::json device, const nlohmann::json& options) {
    device.update(options);
    return device;
}

TEST(BluezProgram, ConnectsFromTheApiAndMapsTheControllersButton) {
    XvfbServer xvfb;
    ASSERT_TRUE(xvfb.Started());
    XObserver observer(xvfb.Display());
    ASSERT_TRUE(observer.Ok());
    // Has to exist before the program does: its constructor points DBUS_SYSTEM_BUS_ADDRESS at the
    // private bus and returns once org.bluez has an owner there.
    FakeBluez fake(FakeConfig({FakeController(transport::JoyConSide::Right, kRightAddress)}));

    MapperProcess program({{"mapping", {{"right", {{"A", "key_a"}}}}}}, nullptr, {"--output", "xtest"}, xvfb.Display());
    const auto port = program.WaitForPort();
    ASSERT_NE(port, 0) << program.Output();
    EXPECT_NE(program.Output().find("Bluetooth: BlueZ, adapter hci0 (0A:1B:2C:3D:4E:5F)\n"), std::string::npos)
        << program.Output();
    EXPECT_EQ(nlohmann::json::parse(HttpCall(port, "GET", "/api/system").body)["ble"],
              (nlohmann::json{{"adapter", "0A:1B:2C:3D:4E:5F"}, {"backend", "bluez"}, {"reason", ""}}));

    EXPECT_EQ(HttpCall(port, "POST", "/api/connect").body, R"({"ok":true})");
    // Asks the server again on each call, so that Eventually polls live state and not a copy taken
    // before the connect.
    const auto state = [&] { return nlohmann::json::parse(HttpCall(port, "GET", "/api/state").body)["right"]; };
    ASSERT_TRUE(Eventually([&] { return state()["status"] == "connected"; }, 15s)) << state().dump();
    EXPECT_EQ(state()["deviceName"], "Joy-Con 2 (R)");

    const std::string input = transport::InputReportUuid().ToString();
    // Repeats one report count times, 5 ms apart. Notify waits for the fake's answer, so the
    // reports go out in the order of the calls.
    const auto send = [&](const RightReport& report, int count) {
        const auto bytes = *transport::sim::ParseHexBytes(ReportHex(report));
        for (int i = 0; i < count; ++i) {
            fake.Notify(kRightAddress, input, bytes);
            std::this_thread::sleep_for(5ms);
        }
    };
    // Released, pressed, released, five reports each. The five pressed reports must still give a
    // single key press, and the total of 15 is the lower bound checked for packetCount at the end.
    send({}, 5);
    send({.buttons = kButtonA}, 5);
    send({}, 5);
    const unsigned a = observer.Keycode(XK_a);
    // The condition is met by one press and one release at the least; the exact counts are
    // compared afterwards, so a repeated press among the collected events fails the test.
    const auto events = observer.Collect(
        [&](const std::vector<ObservedEvent>& seen) {
            return CountEvents(seen, KeyPress, a) >= 1 && CountEvents(seen, KeyRelease, a) >= 1;
        },
        10s);
    EXPECT_EQ(CountEvents(events, KeyPress, a), 1u);
    EXPECT_EQ(CountEvents(events, KeyRelease, a), 1u);
    EXPECT_GE(state()["packetCount"].get<int>(), 15);
}

nlohmann::json Ble(std::uint16_t port) { return nlohmann::json::parse(HttpCall(port, "GET", "/api/system").body)["ble"]; }

// Starts the program on a bus where org.bluez has no owner, then brings the daemon up and expects
// the backend to change from none to bluez in the same process, without a restart.
TEST(BluezProgram, ConnectsThePairedControllerOnceBluetoothdAppears) {
    // As when the user unit starts before the system's bluetoothd.
    FakeBluez fake(nullptr);
    // Nothing is posted to /api/connect here, so the connection has to come from autoConnect
    // together with this stored pairing.
    const nlohmann::json config = {
        {"pairing",
         {{"autoConnect", true},
          {"right",
           {{"paired", true}, {"controllerAddress", "98:B6:E9:11:22:02"}, {"hostAddress", "0A:1B:2C:3D:4E:5F"},
            {"deviceName", "Joy-Con 2 (R)"}}}}}};
    MapperProcess program(config, nullptr, {"--output", "none"}, std::nullopt);
    const auto port = program.WaitForPort();
    ASSERT_NE(port, 0) << program.Output();
    // Read before StartDaemon, and both fields are checked: the API has to report that no backend
    // is in use and also give a reason for it.
    const auto absent = Ble(port);
    EXPECT_EQ(absent["backend"], "none") << absent.dump();
    EXPECT_NE(absent["reason"], "") << absent.dump();

    // Returns once org.bluez is owned, so the 5 s below measure how long the program takes to
    // notice and not how long the fake takes to start. The controller streams every 10 ms by
    // itself, which is why packetCount rises without a Notify.
    fake.StartDaemon(FakeConfig({With(FakeController(transport::JoyConSide::Right, kRightAddress, 10), {{"paired", true}})}));
    ASSERT_TRUE(Eventually([&] { return Ble(port)["backend"] == "bluez"; }, 5s)) << Ble(port).dump() << program.Output();
    EXPECT_EQ(Ble(port)["adapter"], "0A:1B:2C:3D:4E:5F");
    const auto state = [&] { return nlohmann::json::parse(HttpCall(port, "GET", "/api/state").body)["right"]; };
    EXPECT_TRUE(Eventually([&] { return state()["status"] == "connected" && state()["packetCount"].get<int>() > 0; }, 15s))
        << state().dump() << program.Output();
}

// Brings the program to its worst moment for stopping, one controller holding a key down and the
// other stuck in a Connect, and then checks the exit code, the time taken and the state of the
// key.
TEST(BluezProgram, StopSignalDuringAConnectEndsPromptlyWithNoKeyHeld) {
    XvfbServer xvfb;
    ASSERT_TRUE(xvfb.Started());
    XObserver observer(xvfb.Display());
    ASSERT_TRUE(observer.Ok());
    // The left controller's Connect is never answered; it advertises once the right one holds A.
    FakeBluez fake(FakeConfig(
        {With(FakeController(transport::JoyConSide::Right, kRightAddress), {{"discoveryHoldMs", 0}}),
         With(FakeController(transport::JoyConSide::Left, kLeftAddress), {{"connectHangs", true}, {"advertising", false}})}));
    MapperProcess program({{"mapping", {{"right", {{"A", "key_a"}}}}}}, nullptr, {"--output", "xtest"}, xvfb.Display());
    const auto port = program.WaitForPort();
    ASSERT_NE(port, 0) << program.Output();
    EXPECT_EQ(HttpCall(port, "POST", "/api/connect").body, R"({"ok":true})");
    const auto state = [&] { return nlohmann::json::parse(HttpCall(port, "GET", "/api/state").body)["right"]; };
    ASSERT_TRUE(Eventually([&] { return state()["status"] == "connected"; }, 15s)) << state().dump();

    const auto pressed = *transport::sim::ParseHexBytes(ReportHex({.buttons = kButtonA}));
    const unsigned a = observer.Keycode(XK_a);
    // Asks the X server's view of which keys are down, not the program's, so a key left behind
    // after the program has gone would still show.
    const auto held = [&] {
        const auto keys = observer.HeldKeycodes();
        return std::find(keys.begin(), keys.end(), a) != keys.end();
    };
    // Sends the pressed report again on each try until the key is down. No released report follows
    // in this test, so the key can come up later only through the program's own stopping.
    ASSERT_TRUE(Eventually([&] {
        fake.Notify(kRightAddress, transport::InputReportUuid().ToString(), pressed);
        return held();
    }, 10s));
    fake.SetAdvertising(kLeftAddress, true);
    // The right controller's Connect accounts for one; the second shows that the left one's
    // Connect has reached the fake and is now hanging.
    ASSERT_TRUE(Eventually([&] { return fake.Stats().at("connects") >= 2; }, 10s));

    const auto started = std::chrono::steady_clock::now();
    program.Signal(SIGTERM);
    // Exit code 0 means the signal was handled and the program ended by itself; a process killed
    // by SIGTERM would not report that.
    EXPECT_EQ(program.WaitExit(5s), 0) << program.Output();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    // Gives the X server 50 ms to pass on the last events before the key is looked at.
    observer.CollectFor(50ms);
    EXPECT_FALSE(held());
}

}  // namespace
}  // namespace joycon::testing
