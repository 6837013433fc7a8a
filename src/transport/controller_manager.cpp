/*
 * Turns Bluetooth advertisements into at most one live connection per side and reports the outcome
 * as events. An advertisement claims its side under the state lock, then queues a task; one task
 * thread does the slow work of connecting, dropping and pairing, so these never overlap. Platform
 * callbacks only queue tasks or hand over input reports. The two side slots are shared between the
 * watcher, the task thread and the public calls, and blocking work is done with their lock
 * released. Stopping shuts the sources first, then the task thread, then event delivery, and
 * closes the connections last.
 */
#include "transport/controller_manager.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "transport/address_text.h"
#include "transport/controller_advertisement.h"
#include "transport/controller_connection.h"
#include "transport/event_delivery.h"
#include "transport/platform/null/null_ble_platform.h"
#include "transport/protocol.h"
#include "transport/transport_error.h"

namespace joycon::transport {

namespace {

// What one side holds. A side is claimed (active) from the moment an advertisement is accepted,
// well before connection has a state, so "active without a connection" means a connect task is
// queued or running.
struct SideSlot {
    ControllerConnection connection;
    bool active = false;
    bool connectRequested = false;
    std::uint64_t autoConnectAddress = 0;
    std::uint64_t currentAddress = 0;
    std::uint64_t duplicateAddress = 0;
    std::uint64_t links = 0;  // connections attempted so far
};

using StateRef = std::weak_ptr<ControllerConnection::State>;

// Compares owners rather than locking, so an expired reference never matches and nothing is
// destroyed under the state lock.
bool Holds(const SideSlot& slot, const StateRef& state) {
    // Two references share an owner when neither orders before the other. The test for a held
    // state is needed because an empty handle and an empty weak reference would otherwise count as
    // equal.
    const auto& held = slot.connection.GetState();
    return held && !held.owner_before(state) && !state.owner_before(held);
}

ControllerEvent MakeEvent(ControllerEventType type, JoyConSide side, std::string message = {}) {
    ControllerEvent event;
    event.type = type;
    event.side = side;
    event.message = std::move(message);
    return event;
}

}  // namespace

struct ControllerManager::Impl {
    std::shared_ptr<platform::BlePlatform> platform;
    Timing timing;

    // Asked each time: the adapter can be replaced while the program runs (a dongle plugged in,
    // another adapter after one is removed), and every backend answers from memory.
    std::optional<std::uint64_t> AdapterAddress() { return transport::LocalAdapterAddress(*platform); }

    // The transport's pauses end early when the manager stops.
    std::mutex stopMutex;
    std::condition_variable stopSignal;
    bool stopping = false;
    // Returns at once when stopping is already set, so a pause begun after Stop costs no time. The
    // predicate also keeps a spurious wakeup from cutting a pause short.
    void PauseUnlessStopping(Timing::Duration duration) {
        std::unique_lock lock(stopMutex);
        stopSignal.wait_for(lock, duration, [this] { return stopping; });
    }

    std::atomic<bool> running{false};
    std::mutex lifecycleMutex;  // serialises Start and Stop

    EventDelivery events;

    // A link loss is reported on the platform's thread, which a connection being dropped does not
    // wait for: Stop closes this fence first, so no report is still posting while the manager goes.
    std::mutex statusFenceMutex;
    // Guarded by statusFenceMutex. The status handler holds that lock across both its check and
    // its post, so once Stop has cleared the flag no further drop task can come from a link loss.
    bool acceptStatus = false;

    std::mutex tasksMutex;
    std::condition_variable tasksReady;
    std::deque<std::function<void()>> tasks;
    std::thread taskThread;

    // Guards both slots. Released before connecting, closing or pairing, since those block and an
    // advertisement needs this lock to be judged.
    std::mutex stateMutex;
    SideSlot left;
    SideSlot right;

    std::unique_ptr<platform::AdvertisementWatcher> watcher;
    bool receivedSubscribed = false;

    Impl(std::shared_ptr<platform::BlePlatform> p, Timing t) : platform(std::move(p)), timing(std::move(t)) {
        // A caller's own sleep is kept as it is, and Stop's signal does not shorten it. The
        // default captures this, so the Impl must stay at one address for as long as a copy of the
        // timing is in use.
        if (!timing.sleep) timing.sleep = [this](Timing::Duration d) { PauseUnlessStopping(d); };
    }

    SideSlot& Slot(JoyConSide side) { return side == JoyConSide::Left ? left : right; }

    // Tells the platform whether an advertisement would be acted on (see OnAdvertisement), so that
    // a backend may rest while none would. Called with stateMutex held after every change of it.
    void ShareAdvertisementInterestLocked() {
        // An active side still counts, because a second controller of its kind must be noticed and
        // reported as a duplicate. It also means that claiming a side, or clearing its request
        // once connected, leaves the answer unchanged and needs no new call.
        const auto wants = [](const SideSlot& slot) {
            return slot.active || slot.connectRequested || slot.autoConnectAddress != 0;
        };
        platform->SetAdvertisementsWanted(wants(left) || wants(right));
    }

    void PushEvent(ControllerEvent event) { events.Push(std::move(event)); }

    void PostTask(std::function<void()> task) {
        {
            std::lock_guard lock(tasksMutex);
            tasks.push_back(std::move(task));
        }
        tasksReady.notify_one();
    }

    void TaskLoop() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(tasksMutex);
                // Stopping wakes the loop but does not discard work: it returns only once the
                // queue is empty. With two tasks queued when running turns false, both still run
                // before the thread ends.
                tasksReady.wait(lock, [this] { return !running || !tasks.empty(); });
                if (tasks.empty()) return;
                // The task is taken out and run with the lock released, so it may post further
                // tasks, and other threads can post while it blocks.
                task = std::move(tasks.front());
                tasks.pop_front();
            }
            try {
                task();
            } catch (...) {
                // Every task reports its own failures as events; nothing else may end the thread.
            }
        }
    }

    // A side's paired controller is known by its address alone: one the system reconnected by
    // itself may come without its advertisement's data.
    std::optional<AdvertisedController> PairedControllerAt(std::uint64_t address) {
        std::lock_guard lock(stateMutex);
        for (const JoyConSide side : {JoyConSide::Left, JoyConSide::Right}) {
            // Zero stands for "no paired controller" in the slot, so an advertisement with address
            // 0 must not match a side that has none set.
            if (address != 0 && Slot(side).autoConnectAddress == address) {
                return AdvertisedController{address,
                                            side == JoyConSide::Left ? ControllerType::JoyConLeft : ControllerType::JoyConRight,
                                            side};
            }
        }
        return std::nullopt;
    }

    void OnAdvertisement(const platform::Advertisement& advertisement) {
        auto controller = RecognizeAdvertisement(advertisement);
        if (!controller) controller = PairedControllerAt(advertisement.address);
        if (!controller) return;
        bool reportDuplicate = false;
        bool connect = false;
        {
            std::lock_guard lock(stateMutex);
            SideSlot& slot = Slot(controller->side);
            if (slot.active) {
                // Only the latest duplicate is remembered. With A connected, B advertising
                // repeatedly raises one event; B, then C, then B again raises three.
                if (controller->address != slot.currentAddress && controller->address != slot.duplicateAddress) {
                    slot.duplicateAddress = controller->address;
                    reportDuplicate = true;
                }
            } else if ((slot.autoConnectAddress != 0 && controller->address == slot.autoConnectAddress) ||
                       slot.connectRequested) {
                // The claim is made under the same lock as the check, before the task is queued.
                // Further advertisements from this controller then find the side active with its
                // own address and are ignored, so one connect is queued and not several.
                slot.active = true;
                slot.currentAddress = controller->address;
                slot.duplicateAddress = 0;
                connect = true;
            }
        }
        if (reportDuplicate) {
            PushEvent(MakeEvent(ControllerEventType::DuplicateSameSide, controller->side,
                                FormatAddress(controller->address)));
        }
        if (connect) {
            PostTask([this, c = *controller] { ConnectTask(c.side, c.address, c.type); });
        }
    }

    // A paired controller the system already has a link to (it reconnected it before the address
    // was known here) advertises no more: it is taken now.
    void TakeHeldLink(JoyConSide side, std::uint64_t address) {
        bool held = false;
        try {
            const auto device = platform->OpenDevice(address);
            held = device && device->IsConnected();
        } catch (...) {
        }
        if (!held) return;
        {
            std::lock_guard lock(stateMutex);
            SideSlot& slot = Slot(side);
            if (slot.active || slot.autoConnectAddress != address) return;
            slot.active = true;
            slot.currentAddress = address;
            slot.duplicateAddress = 0;
        }
        // Called directly, not posted, as this already is the task thread; the claim above keeps
        // advertisements from queuing a second connect.
        ConnectTask(side, address, side == JoyConSide::Left ? ControllerType::JoyConLeft : ControllerType::JoyConRight);
    }

    void ConnectTask(JoyConSide side, std::uint64_t address, ControllerType type) {
        ControllerConnection connection;
        std::string failure;
        std::uint64_t link = 0;
        {
            std::lock_guard lock(stateMutex);
            // Failed attempts use up a number too: after two failures the first working link is 3.
            // The input handler captures the number by value, so its reports keep it even when a
            // later link has taken over the side.
            link = ++Slot(side).links;
        }
        try {
            connection = ConnectByAddress(*platform, address, type, ConnectionOptions{true}, timing);
            // A loss may be reported after this connection has left the slot; it must not end a later one.
            connection.SetStatusCallback([this, side, reporter = StateRef(connection.GetState())](
                                             ControllerConnectionStatus status) {
                if (status != ControllerConnectionStatus::Disconnected) return;
                std::lock_guard fence(statusFenceMutex);
                // Dropping must not happen here, since closing waits for a running handler and
                // would wait for this one. Queued, the drop also runs after a connect still in
                // progress, so a link lost during the post-connect commands is found in the slot
                // and Connected comes before Disconnected. The weak reference keeps the handler
                // from holding its own state alive.
                if (acceptStatus) PostTask([this, side, reporter] { DropConnection(side, false, reporter); });
            });
            // The stream starts before the post-connect commands and their pauses, so input
            // reports can reach the handler ahead of the Connected event with the same link
            // number.
            const bool streaming = connection.StartInputStream([this, side, link](const RawInputPacket& packet) {
                ControllerEvent event = MakeEvent(ControllerEventType::InputReport, side);
                event.link = link;
                event.bytes = packet.bytes;
                event.receivedTickMs = packet.receivedTickMs;
                events.DeliverInput(std::move(event));
            });
            if (!streaming) throw TransportError("Failed to start input stream.");
            connection.RunPostConnectCommands(
                PostConnectCommands{true, true, side == JoyConSide::Left ? protocol::kCommand09ValueLeft : protocol::kCommand09ValueRight, true});
            const DeviceInfo info = connection.Info();

            ControllerConnection replaced;  // destroyed after the lock is released
            {
                std::lock_guard lock(stateMutex);
                SideSlot& slot = Slot(side);
                replaced = std::move(slot.connection);
                slot.connection = std::move(connection);
                // The permission is spent only on success and only for this side. After a failed
                // attempt the side stays armed, and the next matching advertisement tries again.
                slot.connectRequested = false;
            }
            ControllerEvent event = MakeEvent(ControllerEventType::Connected, side);
            event.deviceName = info.deviceName;
            event.address = info.address;
            event.controllerType = info.controllerType;
            event.link = link;
            PushEvent(std::move(event));
            return;
        } catch (const std::exception& error) {
            failure = error.what();
        } catch (...) {
            failure = "Failed to connect the controller.";
        }
        {
            std::lock_guard lock(stateMutex);
            SideSlot& slot = Slot(side);
            // Gives up the claim so that the side can be taken again. An advertisement may claim
            // it right away, but its connect task waits in the queue until this one has closed its
            // connection.
            slot.active = false;
            slot.currentAddress = 0;
            slot.duplicateAddress = 0;
            ShareAdvertisementInterestLocked();
        }
        try {
            connection.StopInputStream();
        } catch (...) {
        }
        connection.Close();
        PushEvent(MakeEvent(ControllerEventType::Error, side, failure));
    }

    // A link loss names the connection that reported it; a requested disconnect ends whatever the
    // side holds.
    void DropConnection(JoyConSide side, bool stopStream, std::optional<StateRef> reporter = std::nullopt) {
        ControllerConnection taken;
        {
            std::lock_guard lock(stateMutex);
            SideSlot& slot = Slot(side);
            // Without a connection the side is idle or still connecting; a pending connect task
            // must keep its claim on the side.
            if (!slot.connection.HasState()) return;
            // Ignores a late report: if link 1 was dropped on request and link 2 now fills the
            // slot, a loss reported by link 1 must not close link 2.
            if (reporter && !Holds(slot, *reporter)) return;
            taken = std::move(slot.connection);
            slot.active = false;
            slot.currentAddress = 0;
            slot.duplicateAddress = 0;
            ShareAdvertisementInterestLocked();
        }
        if (stopStream) {
            try {
                taken.StopInputStream();
            } catch (...) {
            }
        }
        // Closed outside the state lock, because it waits for running handlers. Doing it before
        // the event also means that no input report from this link is handed over after its
        // Disconnected.
        taken.Close();
        ControllerEvent event = MakeEvent(ControllerEventType::Disconnected, side);
        event.linkLost = reporter.has_value();  // the link reported its loss; else a disconnect was asked for
        PushEvent(std::move(event));
    }

    void PairTask(JoyConSide side) {
        ControllerConnection handle;
        {
            std::lock_guard lock(stateMutex);
            // A second handle to the same state, so pairing can block without the lock. The slot
            // keeps its connection meanwhile, since drops run on this same thread.
            handle = ControllerConnection(Slot(side).connection.GetState());
        }
        if (!handle.HasState()) {
            PushEvent(MakeEvent(ControllerEventType::PairingFailed, side, "Controller is not connected."));
            return;
        }
        const auto host = AdapterAddress();
        if (!host) {
            PushEvent(MakeEvent(ControllerEventType::PairingFailed, side, "No local Bluetooth adapter is available."));
            return;
        }
        PairingResult result;
        std::string error;
        if (handle.PairToHost(*host, result, error)) {
            ControllerEvent event = MakeEvent(ControllerEventType::Paired, side);
            event.pairing = result;
            PushEvent(std::move(event));
        } else {
            PushEvent(MakeEvent(ControllerEventType::PairingFailed, side, error.empty() ? "Pairing failed." : error));
        }
    }

    void Start(ControllerEventHandler handler) {
        std::lock_guard life(lifecycleMutex);
        if (running) return;
        {
            std::lock_guard fence(statusFenceMutex);
            acceptStatus = true;
        }
        {
            std::lock_guard lock(stopMutex);
            stopping = false;
        }
        platform->InterruptCalls(false);
        {
            std::lock_guard lock(stateMutex);
            ShareAdvertisementInterestLocked();
        }
        // Must be set before the thread starts: TaskLoop would otherwise find running false and an
        // empty queue, and return at once. If the watcher then throws, running stays true, and
        // Start is ignored until Stop has been called.
        running = true;
        events.Start(std::move(handler));
        taskThread = std::thread([this] { TaskLoop(); });
        watcher = platform->CreateAdvertisementWatcher();
        watcher->Start([this](const platform::Advertisement& advertisement) { OnAdvertisement(advertisement); });
        // Reached only when the watcher has started, so Stop does not stop one whose start failed;
        // it just releases it.
        receivedSubscribed = true;
    }

    void Stop() {
        std::lock_guard life(lifecycleMutex);
        {
            std::lock_guard fence(statusFenceMutex);
            acceptStatus = false;
        }
        running.exchange(false);
        // A connect or pairing in progress ends at once instead of waiting out its time limits.
        {
            std::lock_guard lock(stopMutex);
            stopping = true;
        }
        stopSignal.notify_all();
        try {
            platform->InterruptCalls(true);
        } catch (...) {
        }
        if (receivedSubscribed) {
            try {
                watcher->Stop();
            } catch (...) {
            }
            receivedSubscribed = false;
        }
        watcher.reset();
        {
            // The empty locked block prevents a lost wakeup. running changes without this mutex,
            // so TaskLoop could have read it as true and not yet be waiting; taking the mutex once
            // ensures that it either sees false or is already waiting for the notification.
            std::lock_guard lock(tasksMutex);
        }
        tasksReady.notify_all();
        if (taskThread.joinable()) taskThread.join();
        // Closed after the task thread has ended, so that events raised by its last tasks are
        // still delivered, and before the connections below are closed.
        events.Close();

        ControllerConnection connections[2];
        {
            std::lock_guard lock(stateMutex);
            SideSlot* slots[2] = {&left, &right};
            for (int i = 0; i < 2; ++i) {
                // Paired addresses and link counters are kept: after a new Start a side still
                // reconnects to its controller, and its link numbers go on rising.
                connections[i] = std::move(slots[i]->connection);
                slots[i]->active = false;
                slots[i]->connectRequested = false;
                slots[i]->currentAddress = 0;
                slots[i]->duplicateAddress = 0;
            }
            ShareAdvertisementInterestLocked();
        }
        for (auto& connection : connections) {
            try {
                connection.StopInputStream();
            } catch (...) {
            }
            connection.Close();
        }
        // Whatever arrived after the threads ended belongs to nobody; a later Start begins clean.
        events.Clear();
        {
            std::lock_guard lock(tasksMutex);
            tasks.clear();
        }
    }
};

ControllerManager::ControllerManager(std::shared_ptr<platform::BlePlatform> platform, Timing timing)
    : impl_(std::make_unique<Impl>(platform ? std::move(platform) : std::make_shared<platform::NullBlePlatform>(),
                                   std::move(timing))) {}

ControllerManager::~ControllerManager() { impl_->Stop(); }

void ControllerManager::Start(ControllerEventHandler callback) { impl_->Start(std::move(callback)); }

void ControllerManager::Stop() { impl_->Stop(); }

void ControllerManager::RequestPair(JoyConSide side) {
    // The raw pointer stays valid because the destructor stops and joins the task thread before
    // impl_ is released. A request made before Start waits in the queue until the thread runs.
    impl_->PostTask([impl = impl_.get(), side] { impl->PairTask(side); });
}

void ControllerManager::Disconnect(JoyConSide side) {
    impl_->PostTask([impl = impl_.get(), side] { impl->DropConnection(side, true); });
}

void ControllerManager::ArmConnect(bool armed) {
    // Takes effect with the next advertisement. Disarming does not cancel a connect whose side is
    // already claimed.
    std::lock_guard lock(impl_->stateMutex);
    impl_->left.connectRequested = armed;
    impl_->right.connectRequested = armed;
    impl_->ShareAdvertisementInterestLocked();
}

void ControllerManager::SetAutoConnectAddress(JoyConSide side, std::uint64_t address) {
    {
        std::lock_guard lock(impl_->stateMutex);
        std::uint64_t& target = impl_->Slot(side).autoConnectAddress;
        // Setting the same address again does nothing, so the held link is not probed a second
        // time.
        if (target == address) return;
        target = address;
        impl_->ShareAdvertisementInterestLocked();
    }
    // Goes through the task thread because it may connect. The address travels with the task, so a
    // probe for one that has since been replaced gives up. Setting 0 leaves an existing connection
    // open.
    if (address != 0) impl_->PostTask([impl = impl_.get(), side, address] { impl->TakeHeldLink(side, address); });
}

std::optional<std::uint64_t> ControllerManager::LocalAdapterAddress() const {
    return impl_->AdapterAddress();
}

std::optional<std::uint64_t> LocalAdapterAddress(platform::BlePlatform& platform) {
    try {
        return platform.LocalAdapterAddress();
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace joycon::transport
