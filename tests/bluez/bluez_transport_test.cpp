// The project's transport, unchanged, on the BlueZ backend against fake_bluetoothd: connection,
// post-connect frames, pairing, and the manager's whole life of a controller.

#include <gtest/gtest.h>

#include "fake_bluez.h"
#include "transport/command_frame.h"
#include "transport/controller_characteristics.h"
#include "transport/controller_connection.h"
#include "transport/controller_manager.h"
#include "transport/pairing.h"
#include "transport/platform/bluez/bluez_platform.h"
#include "transport/transport_test_support.h"

namespace joycon::testing {
namespace {

using namespace std::chrono_literals;
using transport::ControllerEventType;
using transport::JoyConSide;


// Works on a single connection without the manager, in an order that matters: find the device,
// connect, stream, run the setup frames, pair. Each stage relies on the one before it.
TEST(BluezTransport, ConnectsStreamsSendsTheSetupFramesAndPairs) {
    FakeBluez fake(FakeConfig({FakeController(JoyConSide::Left, kLeftAddress, 10)}));
    // Comes before the connect so that the fake's answers are ready when the first command is
    // written.
    fake.AnswerCommands(kLeftAddress, JoyConSide::Left);
    auto platform = Bluez();
    auto watcher = platform->CreateAdvertisementWatcher();
    // The advertisements themselves are of no interest; the watcher runs so that the backend
    // learns of the device. OpenDevice gives null until then, hence the polling.
    watcher->Start([](const transport::platform::Advertisement&) {});
    ASSERT_TRUE(Eventually([&] { return platform->OpenDevice(kLeftAddress) != nullptr; }));
    watcher->Stop();

    auto connection = transport::ConnectByAddress(*platform, kLeftAddress, transport::ControllerType::Unknown,
                                                  {true}, FastTiming());
    EXPECT_EQ(connection.Info().controllerType, transport::ControllerType::JoyConLeft);  // from the name
    // Atomic because the input callback may run on another thread while the test reads the count.
    std::atomic<int> packets{0};
    ASSERT_TRUE(connection.StartInputStream([&](const transport::RawInputPacket& packet) {
        if (packet.bytes.size() == 64) ++packets;
    }));
    EXPECT_TRUE(Eventually([&] { return packets > 5; }));

    // Empties the fake's record, so that the writes taken after RunPostConnectCommands are those
    // of the setup frames alone and can be compared by number and order.
    fake.TakeWrites();
    connection.RunPostConnectCommands({true, true, 0x08, true});
    const auto writes = fake.TakeWrites();
    // The frames have to arrive in exactly this order. The first two are spelled out byte by byte
    // and differ only in the fourth byte, 02 and then 04; the 0x08 passed above comes back as the
    // first payload byte of the third.
    const std::vector<std::vector<std::uint8_t>> expected{
        {0x0C, 0x91, 0x01, 0x02, 0x00, 0x04, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00},
        {0x0C, 0x91, 0x01, 0x04, 0x00, 0x04, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00},
        transport::BuildCommandFrame(0x09, 0x07, {0x08, 0, 0, 0, 0, 0, 0, 0}),
        transport::BuildCommandFrame(0x0A, 0x02, {0x04, 0, 0, 0, 0, 0, 0, 0}),
    };
    ASSERT_EQ(writes.size(), expected.size());
    for (std::size_t i = 0; i < writes.size(); ++i) {
        EXPECT_EQ(writes[i].bytes, expected[i]) << "frame " << i;
        EXPECT_EQ(writes[i].kind, "command");
    }

    const auto host = platform->LocalAdapterAddress();
    // The comparison also fails for an empty optional, so host can be dereferenced below.
    ASSERT_EQ(host, kFakeAdapter);
    transport::PairingResult result;
    std::string error;
    // Each answer in this exchange takes the path set up by AnswerCommands: the fake signals the
    // write, the responder works out a reply, and the reply comes back as a notification.
    ASSERT_TRUE(connection.PairToHost(*host, result, error)) << error;
    EXPECT_EQ(result.hostAddress, kFakeAdapter);
    EXPECT_EQ(result.controllerAddress, kLeftAddress);
    EXPECT_TRUE(result.answerMatchesReference);
    EXPECT_TRUE(result.keyConfirmed);
    // The bond is read from the simulated controller's side. Its key equal to result.pairingKey
    // shows that both ends arrived at the same key, not merely that the host reports success.
    const auto bond = fake.Bond(kLeftAddress);
    ASSERT_TRUE(bond);
    EXPECT_EQ(bond->hostAddress, kFakeAdapter);
    EXPECT_EQ(bond->key, result.pairingKey);
    EXPECT_GT(packets, 5);  // input kept flowing beside the pairing
}

// Goes through the manager's events instead of direct calls: each step waits for the event that
// shows the previous one is done before it asks for the next.
TEST(BluezTransport, ManagerConnectsPairsLosesAndReconnectsABondedController) {
    FakeBluez fake(FakeConfig({FakeController(JoyConSide::Right, kRightAddress, 10)}));
    fake.AnswerCommands(kRightAddress, JoyConSide::Right);
    transport::testing::EventLog log;
    transport::ControllerManager manager(Bluez(), FastTiming());
    manager.Start(log.Handler());

    manager.ArmConnect(true);
    const auto connected = log.WaitFor(ControllerEventType::Connected, JoyConSide::Right);
    EXPECT_EQ(connected.address, kRightAddress);
    EXPECT_EQ(connected.deviceName, "Joy-Con 2 (R)");
    EXPECT_EQ(connected.controllerType, transport::ControllerType::JoyConRight);
    log.WaitFor(ControllerEventType::InputReport, JoyConSide::Right, 3);

    manager.RequestPair(JoyConSide::Right);
    const auto paired = log.WaitFor(ControllerEventType::Paired, JoyConSide::Right);
    EXPECT_TRUE(paired.pairing.keyConfirmed);
    EXPECT_EQ(paired.pairing.hostAddress, kFakeAdapter);

    // The link drops; the bonded controller comes back on its next advertisement.
    manager.SetAutoConnectAddress(JoyConSide::Right, kRightAddress);
    // The auto-connect address is set before the link drops, so the manager already knows which
    // controller to take back when it advertises again.
    fake.DropLink(kRightAddress);
    log.WaitFor(ControllerEventType::Disconnected, JoyConSide::Right);
    // The log still holds the first connection's event, so the reconnect has to be found as a
    // further Connected.
    log.WaitFor(ControllerEventType::Connected, JoyConSide::Right, 1);
    // The count is cumulative and includes reports from before the drop. With 40 logged at this
    // point, the check needs at least 44, which only the new link can supply.
    const std::size_t reports = log.Count(ControllerEventType::InputReport, JoyConSide::Right);
    EXPECT_TRUE(Eventually([&] { return log.Count(ControllerEventType::InputReport, JoyConSide::Right) > reports + 3; }));

    // Taken before the Disconnect below, so the last Disconnected is not part of it. Comparing the
    // whole list also rules out an Error or a second Disconnected in between, which waiting for
    // single events would miss.
    std::vector<ControllerEventType> sequence;
    for (const auto& event : log.NonInput()) sequence.push_back(event.type);
    EXPECT_EQ(sequence, (std::vector<ControllerEventType>{ControllerEventType::Connected, ControllerEventType::Paired,
                                                          ControllerEventType::Disconnected,
                                                          ControllerEventType::Connected}));
    manager.Disconnect(JoyConSide::Right);
    log.WaitFor(ControllerEventType::Disconnected, JoyConSide::Right, 1);
    EXPECT_TRUE(Eventually([&] { return fake.Stats().at("disconnects") == 1; }));  // ours; the drop was the radio
}

}  // namespace
}  // namespace joycon::testing
