#include "transport/platform/bluez/bluez_handles.h"

#include <algorithm>

#include "transport/platform/bluez/bluez_errors.h"
#include "transport/platform/bluez/bluez_names.h"

namespace joycon::transport::bluez {

using platform::ClientConfiguration;
using platform::GattStatus;

BluezCharacteristic::BluezCharacteristic(std::shared_ptr<BluezCore> core, std::string path, platform::Uuid uuid,
                                         std::vector<std::string> flags)
    : core_(std::move(core)), path_(std::move(path)), uuid_(uuid), flags_(std::move(flags)),
      values_(core_->ValueListOf(path_)) {}

BluezCharacteristic::~BluezCharacteristic() {
    // bluetoothd keeps a notify session across link losses until its client ends it.
    if (notifying_) core_->Send(path_, kCharacteristicInterface, "StopNotify");
}

void BluezCharacteristic::WriteWithoutResponse(const std::vector<std::uint8_t>& bytes) {
    // A characteristic that only takes acknowledged writes still gets the bytes.
    const bool command = flags_.empty() || std::find(flags_.begin(), flags_.end(), "write-without-response") != flags_.end();
    const char* type = command ? "command" : "request";
    const BusFailure failure = core_->Call(path_, kCharacteristicInterface, "WriteValue", [&bytes, type](sd_bus_message* m) {
        int r = sd_bus_message_append_array(m, 'y', bytes.data(), bytes.size());
        if (r >= 0) r = sd_bus_message_append(m, "a{sv}", 1, "type", "s", type);
        return r;
    });
    if (failure.Failed()) throw ErrorOf(failure, "Writing to characteristic " + uuid_.ToString());
}

GattStatus BluezCharacteristic::WriteClientConfiguration(ClientConfiguration value) {
    if (value == ClientConfiguration::Notify) {
        const BusFailure failure = core_->Call(path_, kCharacteristicInterface, "StartNotify");
        // A second StartNotify of the same client succeeds or answers InProgress, depending on the
        // BlueZ version; either way the session stands.
        if (failure.Failed() && failure.name != "org.bluez.Error.InProgress") return StatusOf(failure);
        notifying_ = true;
        return GattStatus::Success;
    }
    if (!notifying_) return GattStatus::Success;
    notifying_ = false;
    const BusFailure failure = core_->Call(path_, kCharacteristicInterface, "StopNotify");
    // "No notify session started": bluetoothd already ended it (it restarted, or the device went).
    if (failure.name == "org.bluez.Error.Failed") return GattStatus::Success;
    return StatusOf(failure);
}

platform::Token BluezCharacteristic::SubscribeValueChanged(platform::ValueChangedHandler handler) {
    return values_->Add(std::move(handler));
}

void BluezCharacteristic::UnsubscribeValueChanged(platform::Token token) { values_->Remove(token); }

}  // namespace joycon::transport::bluez
