#include "transport/platform/bluez/bluez_handles.h"

#include <optional>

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

namespace {

// Discovery is paused for as long as a Connect is outstanding.
class DiscoveryPause {
public:
    explicit DiscoveryPause(BluezCore& core) : core_(core) { core_.PauseDiscovery(); }
    ~DiscoveryPause() { core_.ResumeDiscovery(); }
    DiscoveryPause(const DiscoveryPause&) = delete;
    DiscoveryPause& operator=(const DiscoveryPause&) = delete;

private:
    BluezCore& core_;
};

std::uint64_t Microseconds(std::chrono::milliseconds ms) {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(ms).count());
}

}  // namespace

GattStatus BluezDevice::Connect() {
    const BusFailure failure =
        core_->Call(path_, kDeviceInterface, "Connect", {}, {}, Microseconds(core_->Options().connectTimeout));
    if (!failure.Failed()) {
        connectedByUs_ = true;
        // bluetoothd may have marked the link without announcing it: its answer is the truth.
        core_->MarkConnected(path_);
        core_->RefreshDevice(path_);
        return GattStatus::Success;
    }
    // Someone (another program, or BlueZ reconnecting a bonded device) got there first.
    if (failure.name == "org.bluez.Error.AlreadyConnected" || failure.name == "org.bluez.Error.InProgress") {
        core_->RefreshDevice(path_);
        return GattStatus::Success;
    }
    // A link still being made is ended only for a stop, or once bluetoothd's own limit has passed
    // without an answer: made after that, it would be nobody's.
    if (failure.name == BusLoop::kInterrupted || failure.name == "org.freedesktop.DBus.Error.NoReply" ||
        failure.name == "org.freedesktop.DBus.Error.Timeout") {
        core_->Send(path_, kDeviceInterface, "Disconnect");
        return GattStatus::Unreachable;
    }
    // A refused permission stays what it is; every other failure means no link, to be retried.
    return StatusOf(failure) == GattStatus::AccessDenied ? GattStatus::AccessDenied : GattStatus::Unreachable;
}

platform::ServicesResult BluezDevice::GetGattServices() {
    // Discovery stays paused until the services are read: a scan also slows their resolution.
    std::optional<DiscoveryPause> pause;
    if (!IsConnected()) {
        pause.emplace(*core_);
        const GattStatus status = Connect();
        if (status != GattStatus::Success) return {status, {}};
    }
    // Services are read only once bluetoothd has resolved them all; a link that has gone ends the wait.
    const auto settled = [](const std::optional<BluezObject>& o) {
        return !o || !o->device || !o->connected || o->servicesResolved;
    };
    if (!core_->WaitFor(path_, settled, core_->Options().servicesTimeout)) {
        // The signal may never have come: ask.
        core_->RefreshDevice(path_);
    }
    const auto object = core_->Object(path_);
    if (!object || !object->device || !object->connected || !object->servicesResolved) return {GattStatus::Unreachable, {}};
    // bluetoothd can announce ServicesResolved before the signals that add the GATT objects: its
    // own object list is complete by then.
    core_->RefreshObjects();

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
