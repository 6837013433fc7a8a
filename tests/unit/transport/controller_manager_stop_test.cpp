// The manager's stop and delivery: queued events go out, threads are joined and connections
// closed, a connection attempt in progress is cut short, and deliveries never overlap.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "transport/address_text.h"
#include "transport/command_frame.h"
#include "transport/controller_manager.h"
#include "transport/platform/null/null_ble_platform.h"
#include "transport/platform/sim/sim_platform.h"
#include "platform_under_test.h"
#include "transport_test_support.h"

namespace joycon::transport {
namespace {

using namespace std::chrono_literals;
using testing::EventLog;
using testing::QuietScenario;
using testing::RecordedTiming;
using Type = ControllerEventType;

TEST(ManagerStop, DeliversQueuedEventsJoinsAndClosesConnections) {
    auto platform = sim::MakeSimPlatform(QuietScenario());
    std::atomic<int> delivered{0};
    std::atomic<bool> connected{false};
    ControllerManager manager(testing::UnderTest(platform), RecordedTiming().timing);
    manager.Start([&](const ControllerEvent& event) {
        if (event.type == Type::Connected) connected = true;
        if (event.type == Type::PairingFailed) {
            std::this_thread::sleep_for(1ms);  // a slow subscriber lets the queue grow
            ++delivered;
        }
    });
    manager.ArmConnect(true);
    platform->AdvertiseNow();
    for (int i = 0; i < 1000 && !connected; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(connected);
    for (int i = 0; i < 30; ++i) manager.Disconnect(JoyConSide::Right), manager.RequestPair(JoyConSide::Right);

    manager.Stop();
    const int atStop = delivered;
    EXPECT_EQ(atStop, 30);
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(delivered, atStop);  // nothing after Stop returned
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(platform->Controller(i)->OpenHandles(), 0);
        EXPECT_EQ(platform->Controller(i)->HandlerCount(CharacteristicRole::InputReport), 0u);
    }
}

// Reports keep coming until the connections close, which is after the event thread has ended.
TEST(ManagerStop, ReturnsWhileReportsArriveFasterThanTheSubscriberTakesThem) {
    auto scenario = QuietScenario();
    for (auto& controller : scenario.controllers) controller.interval = 1ms;
    auto platform = sim::MakeSimPlatform(scenario);
    std::atomic<int> reports{0};
    ControllerManager manager(testing::UnderTest(platform), RecordedTiming().timing);
    manager.Start([&](const ControllerEvent& event) {
        if (event.type != Type::InputReport) return;
        ++reports;
        std::this_thread::sleep_for(3ms);
    });
    manager.ArmConnect(true);
    platform->AdvertiseNow();
    for (int i = 0; i < 1000 && reports < 10; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_GE(reports, 10);

    auto stopped = std::async(std::launch::async, [&] { manager.Stop(); });
    const bool prompt = stopped.wait_for(5s) == std::future_status::ready;
    if (!prompt) {
        for (std::size_t i = 0; i < 2; ++i) platform->Controller(i)->Shutdown();  // lets Stop end after all
    }
    stopped.get();
    EXPECT_TRUE(prompt);
}

// A platform whose connection attempts never finish by themselves, as when bluetoothd is still
// making a link: only InterruptCalls ends them.
class NeverConnectingPlatform : public platform::BlePlatform {
public:
    explicit NeverConnectingPlatform(std::shared_ptr<sim::SimPlatform> advertiser) : advertiser_(std::move(advertiser)) {}
    std::unique_ptr<platform::AdvertisementWatcher> CreateAdvertisementWatcher() override {
        return advertiser_->CreateAdvertisementWatcher();
    }
    std::shared_ptr<platform::BleDevice> OpenDevice(std::uint64_t address) override {
        return std::make_shared<Device>(*this, address);
    }
    std::optional<std::uint64_t> LocalAdapterAddress() override { return std::nullopt; }
    std::string Description() const override { return "never connecting"; }
    void InterruptCalls(bool interrupted) override {
        {
            std::lock_guard lock(mutex_);
            interrupted_ = interrupted;
        }
        changed_.notify_all();
    }
    void WaitForAttempts(int count) {
        std::unique_lock lock(mutex_);
        ASSERT_TRUE(changed_.wait_for(lock, 5s, [&] { return attempts_ >= count; }));
    }
    int Attempts() {
        std::lock_guard lock(mutex_);
        return attempts_;
    }

private:
    class Device : public platform::BleDevice {
    public:
        Device(NeverConnectingPlatform& owner, std::uint64_t address) : owner_(owner), address_(address) {}
        std::string Name() const override { return {}; }
        std::uint64_t Address() const override { return address_; }
        bool IsConnected() const override { return false; }
        platform::Token SubscribeLinkChanged(platform::LinkChangedHandler) override { return 1; }
        void UnsubscribeLinkChanged(platform::Token) override {}
        platform::ServicesResult GetGattServices() override {
            std::unique_lock lock(owner_.mutex_);
            ++owner_.attempts_;
            owner_.changed_.notify_all();
            owner_.changed_.wait(lock, [this] { return owner_.interrupted_; });
            return {platform::GattStatus::Unreachable, {}};
        }
        void RequestThroughputConnectionParameters() override {}

    private:
        NeverConnectingPlatform& owner_;
        std::uint64_t address_;
    };

    std::shared_ptr<sim::SimPlatform> advertiser_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool interrupted_ = false;
    int attempts_ = 0;
};

// Stop interrupts the platform and cuts the retry pauses short (the product's own timing here),
// instead of waiting out a connection attempt; a later Start connects again.
TEST(ManagerStop, CutsShortAConnectionAttemptInProgress) {
    auto advertiser = sim::MakeSimPlatform(QuietScenario());
    auto platform = std::make_shared<NeverConnectingPlatform>(advertiser);
    EventLog log;
    ControllerManager manager(platform);
    manager.Start(log.Handler());
    manager.ArmConnect(true);
    advertiser->AdvertiseNow();
    platform->WaitForAttempts(1);

    auto stopped = std::async(std::launch::async, [&] { manager.Stop(); });
    const bool prompt = stopped.wait_for(10s) == std::future_status::ready;
    if (!prompt) platform->InterruptCalls(true);  // lets the test end after all
    stopped.get();
    EXPECT_TRUE(prompt);

    const int before = platform->Attempts();
    manager.Start(log.Handler());
    manager.ArmConnect(true);
    advertiser->AdvertiseNow();
    platform->WaitForAttempts(before + 1);
    manager.Stop();
}

// Reports reach the subscriber on the receiving thread when nothing is waiting, else through the
// queue; either way deliveries never overlap and each controller's reports keep their order.
TEST(ManagerDelivery, NeverOverlapsAndKeepsEachControllersOrder) {
    auto scenario = QuietScenario();
    for (auto& controller : scenario.controllers) {
        controller.interval = 1ms;
        for (int i = 1; i <= 250; ++i) controller.reports.push_back({static_cast<std::uint8_t>(i)});
    }
    auto platform = sim::MakeSimPlatform(scenario);
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::atomic<bool> disordered{false};
    std::atomic<int> reports{0};
    std::uint8_t last[2] = {0, 0};  // only touched by the subscriber, which never overlaps itself
    ControllerManager manager(testing::UnderTest(platform), RecordedTiming().timing);
    manager.Start([&](const ControllerEvent& event) {
        if (++inside > 1) overlapped = true;
        if (event.type == Type::InputReport) {
            std::uint8_t& previous = last[SideIndex(event.side)];
            if (event.bytes.at(0) < previous) disordered = true;
            previous = event.bytes.at(0);
            if (++reports % 3 == 0) std::this_thread::sleep_for(200us);  // lets a queue form now and then
        }
        --inside;
    });
    manager.ArmConnect(true);
    platform->AdvertiseNow();
    for (int i = 0; i < 1000 && reports < 300; ++i) {
        manager.RequestPair(i % 2 ? JoyConSide::Left : JoyConSide::Right);  // events from the task thread between reports
        std::this_thread::sleep_for(2ms);
    }
    manager.Stop();
    EXPECT_GE(reports, 300);
    EXPECT_FALSE(overlapped);
    EXPECT_FALSE(disordered);
}

}  // namespace
}  // namespace joycon::transport
