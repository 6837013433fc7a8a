#pragma once
// Finds Joy-Con 2 controllers by their advertisements, keeps at most one connection per side,
// pairs a side on request, and delivers everything that happens as ControllerEvents, in order and
// one at a time: on its own event thread, or an input report on the thread that received it when
// nothing is waiting. Connects, disconnects, link losses and pairing run one at a time on its task
// thread.

#include <cstdint>
#include <memory>
#include <optional>

#include "transport/controller_events.h"
#include "transport/platform/ble_platform.h"
#include "transport/timing.h"

namespace joycon::transport {

class ControllerManager {
public:
    // A null platform counts as one without an adapter.
    explicit ControllerManager(std::shared_ptr<platform::BlePlatform> platform, Timing timing = {});
    ~ControllerManager();  // Stop()
    ControllerManager(const ControllerManager&) = delete;
    ControllerManager& operator=(const ControllerManager&) = delete;

    // Starts both threads and the advertisement watcher. Ignored while running; after Stop it
    // starts afresh with the new handler. A watcher failure propagates (Stop still cleans up).
    void Start(ControllerEventHandler callback);
    // Stops the watcher, delivers queued events, joins both threads, and closes the connections
    // without raising events.
    void Stop();
    void RequestPair(JoyConSide side);  // outcome: Paired or PairingFailed
    void Disconnect(JoyConSide side);   // Disconnected follows when the side had a connection
    // One-shot permission for both sides to take the next controller of their kind.
    void ArmConnect(bool armed);
    void SetAutoConnectAddress(JoyConSide side, std::uint64_t address);  // 0 = none
    std::optional<std::uint64_t> LocalAdapterAddress() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The adapter's address, or nothing when there is no adapter or the platform fails.
std::optional<std::uint64_t> LocalAdapterAddress(platform::BlePlatform& platform);

}  // namespace joycon::transport
