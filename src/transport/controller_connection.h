#pragma once
// One opened Joy-Con 2: its characteristics, its input stream, its link state and its commands.
// The handle shares its state; platform handlers hold only weak references to it, so a
// notification that arrives after the last handle is gone does nothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "transport/controller_events.h"
#include "transport/platform/ble_platform.h"
#include "transport/timing.h"

namespace joycon::transport {

struct ConnectionOptions {
    bool requestThroughputParameters = false;
};

struct DeviceInfo {
    std::string deviceName;  // UTF-8
    std::uint64_t address = 0;
    ControllerType controllerType = ControllerType::Unknown;
};

struct PostConnectCommands {
    bool sendCmd0C = false;
    bool sendCmd09 = false;
    std::uint8_t cmd09Value = 0;
    bool sendCmd0A = false;
};

class ControllerConnection {
public:
    struct State;  // controller_connection_state.h
    using InputCallback = std::function<void(const RawInputPacket&)>;
    using StatusCallback = std::function<void(ControllerConnectionStatus)>;

    ControllerConnection() = default;
    explicit ControllerConnection(std::shared_ptr<State> state);
    ControllerConnection(ControllerConnection&&) noexcept = default;
    ControllerConnection& operator=(ControllerConnection&&) noexcept = default;
    ControllerConnection(const ControllerConnection&) = delete;
    ControllerConnection& operator=(const ControllerConnection&) = delete;
    ~ControllerConnection();

    // True when notifications are enabled. A second call replaces the first handler.
    bool StartInputStream(InputCallback callback) const;
    void StopInputStream();
    void SetStatusCallback(StatusCallback callback);
    // Removes both handlers, waiting out one still running, and lets go of the state, so that the
    // device is released here and not later on the platform's thread. Leaves the stream as it is.
    void Close();
    // Blocks for the pauses after each frame (about 1.1 s with the default timing).
    void RunPostConnectCommands(const PostConnectCommands& commands);
    DeviceInfo Info() const;
    // Bonds the controller to hostAddress; blocks for the whole procedure (pairing.cpp).
    bool PairToHost(std::uint64_t hostAddress, PairingResult& result, std::string& error) const;

    bool HasState() const { return state_ != nullptr; }
    const std::shared_ptr<State>& GetState() const { return state_; }

private:
    std::shared_ptr<State> state_;
};

// Opens the controller and finds its characteristics. Throws TransportError with the user's text
// ("Failed to open Bluetooth LE device.", "Failed to enumerate GATT services.", "Input report
// characteristic was not found.") or PlatformError.
ControllerConnection ConnectByAddress(platform::BlePlatform& platform, std::uint64_t address, ControllerType type,
                                      const ConnectionOptions& options, const Timing& timing = {});

// "left" or "(l)" in any letter case means left, then "right" or "(r)" right; left wins.
ControllerType ControllerTypeFromName(const std::string& name);

// Writes one command frame without response, then pauses; nothing at all for an empty handle.
void SendCommand(const std::shared_ptr<platform::BleCharacteristic>& characteristic, std::uint8_t command,
                 std::uint8_t subCommand, const std::vector<std::uint8_t>& payload, const Timing& timing);

}  // namespace joycon::transport
