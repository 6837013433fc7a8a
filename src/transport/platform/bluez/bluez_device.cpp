#include "transport/platform/bluez/bluez_handles.h"

#include "transport/platform/bluez/bluez_errors.h"
#include "transport/platform/bluez/bluez_names.h"

namespace joycon::transport::bluez {

using platform::GattStatus;

BluezDevice::BluezDevice(std::shared_ptr<BluezCore> core, std::string path, std::uint64_t address)
    : core_(std::move(core)), path_(std::move(path)), address_(address), links_(core_->LinkListOf(path_)) {}

BluezDevice::~BluezDevice() {
    // Only a link this handle made is ended: another program may be using the device.
    if (connectedByUs_) core_->Send(path_, kDeviceInterface, "Disconnect");
}

std::string BluezDevice::Name() const {
    const auto object = core_->Object(path_);
    return object ? object->name : std::string();
}

bool BluezDevice::IsConnected() const {
    const auto object = core_->Object(path_);
    return object && object->device && object->connected;
}

platform::Token BluezDevice::SubscribeLinkChanged(platform::LinkChangedHandler handler) {
    return links_->Add([weak = weak_from_this(), handler = std::move(handler)] {
        if (auto device = weak.lock()) handler(*device);
    });
}

void BluezDevice::UnsubscribeLinkChanged(platform::Token token) { links_->Remove(token); }

GattStatus BluezDevice::Connect() {
    const auto bound = core_->Options().connectTimeout;
    const auto timeoutUs = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(bound).count());
    const BusFailure failure = core_->Call(path_, kDeviceInterface, "Connect", {}, {}, timeoutUs);
    if (!failure.Failed()) {
        connectedByUs_ = true;
        return GattStatus::Success;
    }
    // Someone (another program, or BlueZ reconnecting a bonded device) got there first.
    if (failure.name == "org.bluez.Error.AlreadyConnected" || failure.name == "org.bluez.Error.InProgress") {
        return GattStatus::Success;
    }
    if (failure.name == "org.freedesktop.DBus.Error.NoReply" || failure.name == "org.freedesktop.DBus.Error.Timeout") {
        // Timed out: bluetoothd may still be trying; a link made after we gave up would be nobody's.
        core_->Send(path_, kDeviceInterface, "Disconnect");
    }
    return GattStatus::Unreachable;
}

platform::ServicesResult BluezDevice::GetGattServices() {
    const auto start = std::chrono::steady_clock::now();
    if (!IsConnected()) {
        const GattStatus status = Connect();
        if (status != GattStatus::Success) return {status, {}};
    }
    const auto remaining = core_->Options().connectTimeout -
                           std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    const auto ready = [](const std::optional<BluezObject>& o) { return o && o->device && o->connected && o->servicesResolved; };
    const bool resolved = core_->WaitFor(
        path_, [&](const std::optional<BluezObject>& o) { return !o || ready(o); },
        std::max(remaining, std::chrono::milliseconds(0)));
    if (!resolved || !ready(core_->Object(path_))) return {GattStatus::Unreachable, {}};

    platform::ServicesResult result;
    for (const auto& [servicePath, service] : core_->Children(path_, true)) {
        std::vector<std::shared_ptr<platform::BleCharacteristic>> characteristics;
        for (auto& [path, characteristic] : core_->Children(servicePath, false)) {
            const auto uuid = platform::Uuid::Parse(characteristic.uuid);
            if (!uuid) continue;
            characteristics.push_back(std::make_shared<BluezCharacteristic>(core_, path, *uuid, characteristic.flags));
        }
        result.services.push_back(std::make_shared<BluezService>(std::move(characteristics)));
    }
    return result;
}

void BluezDevice::RequestThroughputConnectionParameters() {
    core_->Report("BlueZ has no call for LE connection parameters; controllers keep the ones they negotiate");
}

}  // namespace joycon::transport::bluez
