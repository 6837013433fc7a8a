// Opening a controller, streaming its input and sending its set-up commands, on the simulator.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "transport/controller_connection.h"
#include "transport/controller_connection_state.h"
#include "transport/platform/sim/sim_platform.h"
#include "transport/transport_error.h"
#include "platform_under_test.h"
#include "transport_test_support.h"

namespace joycon::transport {
namespace {

using namespace std::chrono_literals;
using sim::SimControllerConfig;
using testing::QuietScenario;
using testing::RecordedTiming;

constexpr std::uint64_t kLeft = 0x98B6E9112201;

// The code under test sees only underTest_, while Controller() reaches the simulator behind it to
// cause faults and read counters. The timing passed to each connection records its pauses, so
// tests can compare them exactly.
class ConnectionTest : public ::testing::Test {
protected:
    // Replaces the simulated platform as a whole. Call it before Connect, since a connection
    // opened earlier belongs to the previous platform and Controller() would no longer find its
    // device.
    void Use(SimControllerConfig config) {
        platform_ = sim::MakeSimPlatform(QuietScenario({std::move(config)}));
        underTest_ = testing::UnderTest(platform_);
    }
    void SetUp() override { Use(sim::DefaultSimController(JoyConSide::Left, kLeft)); }
    std::shared_ptr<sim::SimController> Controller() { return platform_->FindController(kLeft); }
    ControllerConnection Connect(ControllerType type = ControllerType::JoyConLeft, bool throughput = false) {
        return ConnectByAddress(*underTest_, kLeft, type, ConnectionOptions{throughput}, recorded_.timing);
    }
    // Turns the outcome into text, so that an unexpected success fails the caller's comparison as
    // "connected". Only TransportError is caught; any other exception ends the test.
    std::string ConnectFailure() {
        try {
            Connect();
        } catch (const TransportError& error) {
            return error.what();
        }
        return "connected";
    }

    RecordedTiming recorded_;
    std::shared_ptr<sim::SimPlatform> platform_;
    std::shared_ptr<platform::BlePlatform> underTest_;
};

// Waits until the counter reaches n (or 5 s pass).
bool Reaches(const std::atomic<int>& counter, int n) {
    for (int i = 0; i < 5000 && counter < n; ++i) std::this_thread::sleep_for(1ms);
    // Reads the counter once more, so an increment during the last sleep still counts.
    return counter >= n;
}

TEST_F(ConnectionTest, OpensAndReportsDeviceInfo) {
    ControllerConnection connection = Connect(ControllerType::Unknown, true);
    const DeviceInfo info = connection.Info();
    EXPECT_EQ(info.deviceName, "Joy-Con 2 (L)");
    EXPECT_EQ(info.address, kLeft);
    EXPECT_EQ(info.controllerType, ControllerType::JoyConLeft);  // from the name
    // Throughput was asked for in Connect above and must be requested once. A connection that
    // succeeds at the first try makes no pause.
    EXPECT_EQ(Controller()->ThroughputRequests(), 1);
    EXPECT_TRUE(recorded_.Pauses().empty());
    // A default-constructed connection has no device behind it and still answers, with address 0.
    EXPECT_EQ(ControllerConnection().Info().address, 0u);
}

TEST(ConnectionFailures, EachFailureHasItsText) {
    struct Case {
        const char* what;
        std::function<void(SimControllerConfig&)> configure;
        std::uint64_t address;
        const char* message;
    };
    const Case cases[] = {
        {"unknown address", [](SimControllerConfig&) {}, 0x010203040506, "Failed to open Bluetooth LE device."},
        {"no input characteristic", [](SimControllerConfig& c) { c.hasInputCharacteristic = false; }, kLeft,
         "Input report characteristic was not found."},
    };
    // Each case gets its own platform, so a changed controller does not affect the next one.
    for (const auto& c : cases) {
        auto config = sim::DefaultSimController(JoyConSide::Left, kLeft);
        c.configure(config);
        auto platform = sim::MakeSimPlatform(QuietScenario({config}));
        try {
            ConnectByAddress(*testing::UnderTest(platform), c.address, ControllerType::Unknown, {}, RecordedTiming().timing);
            // Without this line a connection that wrongly succeeds would pass unnoticed, because
            // the text is only compared in the catch block.
            ADD_FAILURE() << c.what << ": connected";
        } catch (const TransportError& error) {
            EXPECT_STREQ(error.what(), c.message) << c.what;
        }
    }
}

TEST_F(ConnectionTest, FiveFailedDiscoveriesCostFiveRetryPausesThenTheSixthDecides) {
    Controller()->FailServiceDiscovery(5);
    EXPECT_TRUE(Connect().HasState());
    EXPECT_EQ(recorded_.Pauses(), (std::vector<long>{300, 300, 300, 300, 300}));

    recorded_.Clear();
    // Six attempts are the limit. With five failures each is followed by a pause of 300 and the
    // sixth attempt succeeds. With six failures the pauses are the same five, because the last
    // attempt throws at once instead of waiting again.
    Controller()->FailServiceDiscovery(6);
    EXPECT_EQ(ConnectFailure(), "Failed to enumerate GATT services.");
    EXPECT_EQ(recorded_.Pauses(), (std::vector<long>{300, 300, 300, 300, 300}));
}

TEST_F(ConnectionTest, StreamsPacketsToTheLatestCallbackThroughOneHandler) {
    ControllerConnection connection = Connect();
    std::atomic<int> first{0}, second{0};
    ASSERT_TRUE(connection.StartInputStream([&](const RawInputPacket&) { ++first; }));
    ASSERT_TRUE(connection.StartInputStream([&](const RawInputPacket& packet) {
        EXPECT_EQ(packet.bytes.size(), 64u);
        EXPECT_GT(packet.receivedTickMs, 0u);
        ++second;
    }));
    // Starting again swaps the callback and does not register a second handler, which would
    // deliver each report twice.
    EXPECT_EQ(Controller()->HandlerCount(CharacteristicRole::InputReport), 1u);
    EXPECT_TRUE(Reaches(second, 3));
    // Taken only after the second callback has seen three packets. The next three then show that
    // the stream goes on while the first count stands still.
    const int firstSeen = first;
    EXPECT_TRUE(Reaches(second, 6));
    EXPECT_EQ(first, firstSeen);  // the replaced callback gets nothing more
}

TEST_F(ConnectionTest, NothingArrivesAfterStopOrDestruction) {
    // Declared outside the block so that it outlives the connection whose callbacks count into it.
    std::atomic<int> packets{0};
    {
        ControllerConnection connection = Connect();
        ASSERT_TRUE(connection.StartInputStream([&](const RawInputPacket&) { ++packets; }));
        ASSERT_TRUE(Reaches(packets, 2));
        connection.StopInputStream();
        EXPECT_EQ(Controller()->HandlerCount(CharacteristicRole::InputReport), 0u);
        ASSERT_TRUE(connection.StartInputStream([&](const RawInputPacket&) { ++packets; }));
        // The target is worked out from the current count when the call is made, so packets from
        // before the stop cannot satisfy it.
        ASSERT_TRUE(Reaches(packets, packets + 2));
    }
    const int atDestruction = packets;
    EXPECT_EQ(Controller()->HandlerCount(CharacteristicRole::InputReport), 0u);
    EXPECT_EQ(Controller()->OpenHandles(), 0);
    // Pushes one more report by hand after the connection is gone. The short sleep gives a late
    // delivery on another thread the time to show up in the count.
    Controller()->Notify(CharacteristicRole::InputReport, {1, 2, 3});
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(packets, atDestruction);
}

// Dropping the handle while a report is being delivered would leave the device open until the
// radio's thread finishes; Close waits for it instead.
TEST_F(ConnectionTest, CloseReleasesTheDeviceEvenWhileAReportIsBeingDelivered) {
    ControllerConnection connection = Connect();
    std::atomic<int> entered{0};
    std::atomic<bool> release{false};
    ASSERT_TRUE(connection.StartInputStream([&](const RawInputPacket&) {
        ++entered;
        while (!release) std::this_thread::sleep_for(1ms);
    }));
    ASSERT_TRUE(Reaches(entered, 1));
    // The release has to come from another thread, because the test's own thread is inside Close,
    // waiting for the blocked callback. The 50 ms let Close begin while that callback is still
    // held.
    std::thread releaser([&] {
        std::this_thread::sleep_for(50ms);
        release = true;
    });
    connection.Close();
    EXPECT_EQ(Controller()->OpenHandles(), 0);
    EXPECT_FALSE(connection.HasState());
    releaser.join();
}

// Scenario reports go out in order; the last one repeats unless the scenario loops.
TEST_F(ConnectionTest, ScenarioReportsRepeatTheLastOrLoop) {
    using Bytes = std::vector<std::uint8_t>;
    for (const bool loop : {false, true}) {
        auto config = sim::DefaultSimController(JoyConSide::Left, kLeft);
        // The empty report is sent like the others. Without looping it is the last one and
        // repeats, giving A1, B2 and three empty ones; with looping the fourth and fifth are A1
        // and B2 again.
        config.reports = {{0xA1}, {0xB2}, {}};
        config.loop = loop;
        Use(config);
        std::mutex mutex;
        std::vector<Bytes> received;
        std::atomic<int> count{0};
        // Declared after the mutex, the list and the counter, so it is destroyed before them and
        // no callback can touch them once they are gone.
        ControllerConnection connection = Connect();
        ASSERT_TRUE(connection.StartInputStream([&](const RawInputPacket& packet) {
            std::lock_guard lock(mutex);
            // Callbacks come from another thread, hence the lock. Only the first five are kept,
            // since more may arrive before the stream is stopped.
            if (received.size() < 5) received.push_back(packet.bytes);
            ++count;
        }));
        ASSERT_TRUE(Reaches(count, 5));
        connection.StopInputStream();
        std::lock_guard lock(mutex);
        const std::vector<Bytes> expected =
            loop ? std::vector<Bytes>{{0xA1}, {0xB2}, {}, {0xA1}, {0xB2}} : std::vector<Bytes>{{0xA1}, {0xB2}, {}, {}, {}};
        EXPECT_EQ(received, expected) << (loop ? "loop" : "repeat");
    }
}

TEST_F(ConnectionTest, RefusedDescriptorWriteMeansNoStream) {
    auto config = sim::DefaultSimController(JoyConSide::Left, kLeft);
    config.refuseNotify = true;
    Use(config);
    // A refused subscription is reported by the return value and not by an exception, and so is
    // starting a stream on a connection that was never opened.
    EXPECT_FALSE(Connect().StartInputStream([](const RawInputPacket&) {}));
    EXPECT_FALSE(ControllerConnection().StartInputStream([](const RawInputPacket&) {}));
}

TEST_F(ConnectionTest, LinkLossReachesTheStatusCallback) {
    ControllerConnection connection = Connect();
    std::atomic<int> lost{0};
    // Counts only the disconnect, so any other status change cannot satisfy the wait. The loss
    // comes from the simulator's side; the test never closes the connection itself.
    connection.SetStatusCallback([&](ControllerConnectionStatus status) {
        if (status == ControllerConnectionStatus::Disconnected) ++lost;
    });
    Controller()->DropLink();
    EXPECT_TRUE(Reaches(lost, 1));
}

TEST_F(ConnectionTest, PostConnectCommandsInOrderWithTheirPauses) {
    ControllerConnection connection = Connect();
    connection.RunPostConnectCommands(PostConnectCommands{true, true, 0x08, true});
    using Bytes = std::vector<std::uint8_t>;
    // The frames are compared byte for byte and in order, since the controller is set up step by
    // step. Each of the four commands has its own pause, 500 for the first two and 50 for the
    // others.
    EXPECT_EQ(Controller()->CommandFrames(),
              (std::vector<Bytes>{
                  {0x0C, 0x91, 0x01, 0x02, 0x00, 0x04, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00},
                  {0x0C, 0x91, 0x01, 0x04, 0x00, 0x04, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00},
                  {0x09, 0x91, 0x01, 0x07, 0x00, 0x08, 0x00, 0x00, 0x08, 0, 0, 0, 0, 0, 0, 0},
                  {0x0A, 0x91, 0x01, 0x02, 0x00, 0x08, 0x00, 0x00, 0x04, 0, 0, 0, 0, 0, 0, 0},
              }));
    EXPECT_EQ(recorded_.Pauses(), (std::vector<long>{500, 500, 50, 50}));
}

TEST_F(ConnectionTest, WithoutResponseCharacteristicsItStillStreamsButCannotPair) {
    auto config = sim::DefaultSimController(JoyConSide::Left, kLeft);
    // Streaming needs only the input characteristic, so connecting and receiving must still work.
    // Pairing has to read answers to its commands, and it fails with false and a text instead of
    // throwing.
    config.responseSlot = sim::ResponseSlot::None;
    Use(config);
    ControllerConnection connection = Connect();
    std::atomic<int> packets{0};
    ASSERT_TRUE(connection.StartInputStream([&](const RawInputPacket&) { ++packets; }));
    EXPECT_TRUE(Reaches(packets, 1));
    PairingResult result;
    std::string error;
    EXPECT_FALSE(connection.PairToHost(0x0A1B2C3D4E5F, result, error));
    EXPECT_EQ(error, "No command-response characteristic available for pairing.");
}

}  // namespace
}  // namespace joycon::transport
