#pragma once
// One virtual Joy-Con 2: its link, its notifications, its answers to command frames and its input
// stream, run on a thread of its own. Besides what the GATT objects call, it offers the hooks that
// tests use to inject faults.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "transport/controller_characteristics.h"
#include "transport/platform/ble_platform.h"
#include "transport/platform/sim/command_responder.h"
#include "transport/platform/sim/sim_scenario.h"
#include "transport/platform/subscriber_list.h"

namespace joycon::transport::sim {

using platform::SubscriberList;

class SimController {
public:
    explicit SimController(SimControllerConfig config);
    ~SimController();  // Shutdown()
    SimController(const SimController&) = delete;
    SimController& operator=(const SimController&) = delete;

    const SimControllerConfig& Config() const { return config_; }
    // Ends the controller's thread; nothing is delivered afterwards.
    void Shutdown();

    // --- used by the simulated GATT objects ---
    bool IsLinked() const;
    void AddHandle();
    void ReleaseHandle();  // the last handle gone drops the link quietly
    // Brings the link up; empty while an injected discovery failure lasts. Returns the link session
    // that characteristics found now belong to.
    std::optional<std::uint64_t> Link();
    void Write(CharacteristicRole role, std::uint64_t session, const std::vector<std::uint8_t>& bytes);
    platform::GattStatus WriteClientConfiguration(CharacteristicRole role, std::uint64_t session,
                                                  platform::ClientConfiguration value);
    platform::Token Subscribe(CharacteristicRole role, std::uint64_t session, platform::ValueChangedHandler handler);
    void Unsubscribe(CharacteristicRole role, platform::Token token);
    platform::Token SubscribeLink(std::function<void()> handler);
    void UnsubscribeLink(platform::Token token);
    void NoteThroughputRequest();

    // --- hooks for tests ---
    void FailServiceDiscovery(int times);                       // the next `times` discoveries fail
    void FailCommandWrites(std::int32_t code, std::string message);  // later command writes throw
    void DropLink();  // reports link loss now (on the controller's thread)
    void DropLinkNow();  // the same, reported on the caller's thread before this returns
    // Runs once, on the caller's thread, when a handler is next removed from that characteristic:
    // lets a test act while a connection is being closed.
    void OnNextUnsubscribe(CharacteristicRole role, std::function<void()> hook);
    // Sends a notification now on that characteristic, if notifications are enabled there.
    void Notify(CharacteristicRole role, std::vector<std::uint8_t> bytes);
    std::vector<std::vector<std::uint8_t>> CommandFrames() const;  // every frame written, in order
    std::size_t HandlerCount(CharacteristicRole role) const;
    std::optional<SimBond> Bond() const;
    int ThroughputRequests() const;
    std::uint64_t ReportsSent() const;
    // Monotonic nanoseconds at which the latest notification was handed to the subscribers: where
    // a real stack's delivery would begin, after the simulated radio.
    std::uint64_t LastDeliveryNs() const { return lastDeliveryNs_.load(); }
    int OpenHandles() const;

private:
    using Clock = std::chrono::steady_clock;
    using ValueList = SubscriberList<const std::vector<std::uint8_t>&>;

    struct Pending {
        enum class Kind { Notification, LinkChange, LinkLoss } kind = Kind::Notification;
        CharacteristicRole role = CharacteristicRole::None;
        std::uint64_t session = 0;
        std::vector<std::uint8_t> bytes;

        static Pending Of(Kind kind) {
            Pending pending;
            pending.kind = kind;
            return pending;
        }
    };

    static std::size_t Index(CharacteristicRole role) { return static_cast<std::size_t>(role); }
    void Run();
    void Enqueue(Pending pending);
    void Perform(std::unique_lock<std::mutex>& lock, Pending pending);
    void UnlinkLocked();
    std::vector<std::uint8_t> NextReportLocked();
    CharacteristicRole ResponseRole() const;

    const SimControllerConfig config_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool linked_ = false;
    std::uint64_t session_ = 0;
    int handles_ = 0;
    int discoveryFailures_ = 0;
    std::optional<platform::PlatformError> writeError_;
    std::array<bool, 5> notifying_{};
    std::deque<Pending> pending_;
    Clock::time_point nextReportAt_{};
    const Clock::time_point startedAt_ = Clock::now();  // the motion clock's zero
    std::optional<Clock::time_point> dropAt_;
    std::size_t reportIndex_ = 0;
    std::uint64_t reportsSent_ = 0;
    std::atomic<std::uint64_t> lastDeliveryNs_{0};
    int throughputRequests_ = 0;
    std::vector<std::vector<std::uint8_t>> commandFrames_;
    CommandResponder responder_;
    std::minstd_rand noise_;

    std::array<std::function<void()>, 5> unsubscribeHooks_;
    std::array<ValueList, 5> valueLists_;
    SubscriberList<> linkList_;
    std::thread thread_;  // last: starts once everything above exists
};

}  // namespace joycon::transport::sim
