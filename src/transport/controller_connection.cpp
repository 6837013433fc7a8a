/*
 * Connects to a controller over Bluetooth LE and carries its input, link status and commands.
 * ConnectByAddress opens the device, discovers services, sorts characteristics into a shared State
 * and subscribes to link changes; the caller then starts the input stream and runs the
 * post-connect commands. Platform handlers hold only weak references to the State and copy the
 * user's callback under its mutex before calling it. Once closed, a connection has no State, and
 * its methods do nothing or return empty results.
 */
#include "transport/controller_connection.h"

#include <algorithm>
#include <cctype>

#include "common/clock.h"
#include "transport/command_frame.h"
#include "transport/controller_characteristics.h"
#include "transport/controller_connection_state.h"
#include "transport/protocol.h"
#include "transport/transport_error.h"

namespace joycon::transport {

using platform::ClientConfiguration;
using platform::GattStatus;

namespace {

constexpr int kDiscoveryAttempts = 5;

// Pauses after each failed attempt, then makes one last call whose result is returned whatever its
// status. With 5 attempts that means at most six calls and five pauses.
platform::ServicesResult DiscoverServices(platform::BleDevice& device, const Timing& timing) {
    for (int attempt = 0; attempt < kDiscoveryAttempts; ++attempt) {
        platform::ServicesResult result = device.GetGattServices();
        if (result.status == GattStatus::Success) return result;
        timing.Sleep(timing.discoveryRetry);
    }
    return device.GetGattServices();
}

// Searches every service, skipping those that cannot be read, so one failing service does not end
// the connection attempt. If two characteristics have the same role, the one found last is kept.
void AssignCharacteristics(ControllerConnection::State& state, const platform::ServicesResult& services) {
    for (const auto& service : services.services) {
        if (!service) continue;
        platform::CharacteristicsResult result = service->GetCharacteristics();
        if (result.status != GattStatus::Success) continue;
        for (const auto& characteristic : result.characteristics) {
            if (!characteristic) continue;
            switch (RoleOfCharacteristic(characteristic->GetUuid())) {
                case CharacteristicRole::InputReport: state.inputCharacteristic = characteristic; break;
                case CharacteristicRole::Command: state.commandCharacteristic = characteristic; break;
                case CharacteristicRole::CommandResponse: state.responseCharacteristic = characteristic; break;
                case CharacteristicRole::CommandResponseSecond: state.responseAltCharacteristic = characteristic; break;
                case CharacteristicRole::None: break;
            }
        }
    }
}

// The write brings no response to wait for, so the pause is what spaces successive setup frames.
void WriteSetupFrame(platform::BleCharacteristic& characteristic, std::uint8_t subCommand, const Timing& timing) {
    characteristic.WriteWithoutResponse(BuildCommandFrame(
        protocol::kSetupCommand, subCommand, {protocol::kSetupPayload.begin(), protocol::kSetupPayload.end()}));
    timing.Sleep(timing.afterSetupFrames);
}

}  // namespace

ControllerConnection::State::~State() { RemoveHandlers(); }

// May run on a platform thread, from the destructor; nothing here may throw out of it.
void ControllerConnection::State::RemoveHandlers() noexcept {
    // Each removal has its own try block, so a failure in the first still lets the second run. The
    // flags are cleared even after an exception, which makes a second call, such as the
    // destructor's after Close, do nothing.
    try {
        if (inputSubscribed && inputCharacteristic) inputCharacteristic->UnsubscribeValueChanged(inputToken);
    } catch (...) {
    }
    inputSubscribed = false;
    try {
        if (statusSubscribed && device) device->UnsubscribeLinkChanged(statusToken);
    } catch (...) {
    }
    statusSubscribed = false;
}

ControllerConnection::ControllerConnection(std::shared_ptr<State> state) : state_(std::move(state)) {}

ControllerConnection::~ControllerConnection() = default;

ControllerConnection ConnectByAddress(platform::BlePlatform& platform, std::uint64_t address, ControllerType type,
                                      const ConnectionOptions& options, const Timing& timing) {
    std::shared_ptr<platform::BleDevice> device = platform.OpenDevice(address);
    if (!device) throw TransportError("Failed to open Bluetooth LE device.");

    platform::ServicesResult services = DiscoverServices(*device, timing);
    if (services.status != GattStatus::Success) throw TransportError("Failed to enumerate GATT services.");

    auto state = std::make_shared<ControllerConnection::State>();
    state->device = device;
    state->deviceName = device->Name();
    state->address = device->Address();
    // A type given by the caller wins; the device name is consulted only for Unknown.
    state->controllerType = type == ControllerType::Unknown ? ControllerTypeFromName(state->deviceName) : type;
    state->timing = timing;

    AssignCharacteristics(*state, services);
    // Only the input characteristic is required. Without a command characteristic the connection
    // still succeeds and later commands are skipped.
    if (!state->inputCharacteristic) throw TransportError("Input report characteristic was not found.");

    // A strong capture would let the subscription keep the State alive, and its destructor, which
    // removes the subscription, might then not run.
    std::weak_ptr<ControllerConnection::State> weak = state;
    state->statusToken = device->SubscribeLinkChanged([weak](platform::BleDevice& sender) {
        auto locked = weak.lock();
        if (!locked) return;
        ControllerConnection::StatusCallback callback;
        {
            // Copied under the lock but called outside it, so the callback may itself call
            // SetStatusCallback without deadlocking.
            std::lock_guard lock(locked->mutex);
            callback = locked->statusCallback;
        }
        if (!callback) return;
        callback(sender.IsConnected() ? ControllerConnectionStatus::Connected
                                      : ControllerConnectionStatus::Disconnected);
    });
    // Set only once subscribing has returned, so that an exception there leaves nothing for
    // RemoveHandlers to undo.
    state->statusSubscribed = true;

    if (options.requestThroughputParameters) device->RequestThroughputConnectionParameters();
    return ControllerConnection(std::move(state));
}

ControllerType ControllerTypeFromName(const std::string& name) {
    std::string lower = name;
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF, which plain char can yield for non-ASCII names.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Left is tested first, so a name matching both sides counts as left. "Joy-Con 2 (L)" is
    // lowered to "joy-con 2 (l)" and matches "(l)".
    if (lower.find("left") != std::string::npos || lower.find("(l)") != std::string::npos)
        return ControllerType::JoyConLeft;
    if (lower.find("right") != std::string::npos || lower.find("(r)") != std::string::npos)
        return ControllerType::JoyConRight;
    return ControllerType::Unknown;
}

bool ControllerConnection::StartInputStream(InputCallback callback) const {
    if (!state_ || !state_->inputCharacteristic) return false;
    {
        // The callback is stored before the subscription is made, so the first packet already
        // finds it.
        std::lock_guard lock(state_->mutex);
        state_->inputCallback = std::move(callback);
    }
    // A repeated start replaces the old handler; keeping both would deliver each packet twice.
    if (state_->inputSubscribed) {
        state_->inputCharacteristic->UnsubscribeValueChanged(state_->inputToken);
        state_->inputSubscribed = false;
    }
    std::weak_ptr<State> weak = state_;
    state_->inputToken = state_->inputCharacteristic->SubscribeValueChanged([weak](const std::vector<std::uint8_t>& bytes) {
        auto locked = weak.lock();
        if (!locked) return;
        // The time is taken on entry, before waiting for the lock, so contention does not shift
        // it.
        RawInputPacket packet{bytes, joycon::TickMs()};
        InputCallback callback;
        {
            std::lock_guard lock(locked->mutex);
            callback = locked->inputCallback;
        }
        if (callback) callback(packet);
    });
    state_->inputSubscribed = true;
    // The handler is in place before notifications are enabled, so early reports are not missed.
    // If this write fails the result is false but the handler stays subscribed until
    // StopInputStream or Close.
    return state_->inputCharacteristic->WriteClientConfiguration(ClientConfiguration::Notify) == GattStatus::Success;
}

void ControllerConnection::StopInputStream() {
    // A second stop, or one without a start, returns here without writing to the device.
    if (!state_ || !state_->inputCharacteristic || !state_->inputSubscribed) return;
    state_->inputCharacteristic->UnsubscribeValueChanged(state_->inputToken);
    state_->inputSubscribed = false;
    state_->inputCharacteristic->WriteClientConfiguration(ClientConfiguration::None);
}

void ControllerConnection::Close() {
    if (!state_) return;
    // Handlers are removed explicitly because resetting the pointer may not destroy the State: a
    // handler running at that moment holds a temporary strong reference.
    state_->RemoveHandlers();
    state_.reset();
}

// Replaces the callback for later link changes; an empty one silences them. A handler that has
// already copied the old callback may still call it.
void ControllerConnection::SetStatusCallback(StatusCallback callback) {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->statusCallback = std::move(callback);
}

// With no characteristic it returns at once, without the pause.
void SendCommand(const std::shared_ptr<platform::BleCharacteristic>& characteristic, std::uint8_t command,
                 std::uint8_t subCommand, const std::vector<std::uint8_t>& payload, const Timing& timing) {
    if (!characteristic) return;
    characteristic->WriteWithoutResponse(BuildCommandFrame(command, subCommand, payload));
    timing.Sleep(timing.afterCommand);
}

void ControllerConnection::RunPostConnectCommands(const PostConnectCommands& commands) {
    if (!state_) return;
    const Timing& timing = state_->timing;
    // The characteristic is dereferenced in the loop, so it is checked here; the two commands
    // below leave that check to SendCommand.
    if (commands.sendCmd0C && state_->commandCharacteristic) {
        for (const std::uint8_t sub : protocol::kSetupSubCommands) WriteSetupFrame(*state_->commandCharacteristic, sub, timing);
    }
    if (commands.sendCmd09) {
        // The payload has a fixed size and is zero except for its first byte, which carries the
        // caller's value.
        std::vector<std::uint8_t> payload(protocol::kPostConnectPayloadSize, 0x00);
        payload[0] = commands.cmd09Value;
        SendCommand(state_->commandCharacteristic, protocol::kCommand09, protocol::kCommand09Sub, payload, timing);
    }
    if (commands.sendCmd0A) {
        std::vector<std::uint8_t> payload(protocol::kPostConnectPayloadSize, 0x00);
        payload[0] = protocol::kCommand0AValue;
        SendCommand(state_->commandCharacteristic, protocol::kCommand0A, protocol::kCommand0ASub, payload, timing);
    }
}

DeviceInfo ControllerConnection::Info() const {
    if (!state_) return {};
    return DeviceInfo{state_->deviceName, state_->address, state_->controllerType};
}

}  // namespace joycon::transport
