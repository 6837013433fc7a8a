/*
 * Wraps one GATT characteristic: its UUID and write option are read once at construction, and
 * writes then block on the core's call gate until the operation ends or the gate closes. One
 * ValueChanged registration serves all subscribers. A received value is copied on Windows' thread,
 * queued on the core's handler thread and passed from there to the subscriber list. The mutex
 * guards the registration, so subscribing and unsubscribing cannot leave it out of step with the
 * list.
 */
#include "transport/platform/winrt/event_delegate.h"
#include "transport/platform/winrt/winrt_async.h"
#include "transport/platform/winrt/winrt_buffers.h"
#include "transport/platform/winrt/winrt_core.h"
#include "transport/platform/winrt/winrt_errors.h"
#include "transport/platform/winrt/winrt_gatt_status.h"
#include "transport/platform/winrt/winrt_handles.h"
#include "transport/platform/winrt/winrt_uuid.h"

namespace joycon::transport::winrt {
namespace {

using StatusOperation = wf::IAsyncOperation<gatt::GattCommunicationStatus>;

platform::Uuid ReadUuid(gatt::IGattCharacteristic* characteristic) {
    GUID guid{};
    Check(characteristic->get_Uuid(&guid), "Reading a characteristic");
    return UuidOf(guid);
}

// Without a response where the characteristic allows it, as the controller expects; with one
// where it does not, so the bytes still arrive.
gatt::GattWriteOption WriteOptionOf(gatt::IGattCharacteristic* characteristic) {
    gatt::GattCharacteristicProperties properties = gatt::GattCharacteristicProperties_None;
    if (FAILED(characteristic->get_CharacteristicProperties(&properties))) return gatt::GattWriteOption_WriteWithoutResponse;
    // Write alone gives a write with response. Both flags, or neither, give one without.
    return (properties & gatt::GattCharacteristicProperties_WriteWithoutResponse) ||
                   !(properties & gatt::GattCharacteristicProperties_Write)
               ? gatt::GattWriteOption_WriteWithoutResponse
               : gatt::GattWriteOption_WriteWithResponse;
}

}  // namespace

WinrtCharacteristic::WinrtCharacteristic(std::shared_ptr<WinrtCore> core, ComRef<gatt::IGattCharacteristic> characteristic)
    : core_(std::move(core)),
      characteristic_(std::move(characteristic)),
      uuid_(ReadUuid(characteristic_.get())),
      writeOption_(WriteOptionOf(characteristic_.get())) {}

WinrtCharacteristic::~WinrtCharacteristic() {
    // Revoked here because subscribers may still be listed when the object goes.
    std::lock_guard lock(mutex_);
    if (registered_) characteristic_->remove_ValueChanged(registration_);
}

void WinrtCharacteristic::WriteWithoutResponse(const std::vector<std::uint8_t>& bytes) {
    const std::string action = "Writing to characteristic " + uuid_.ToString();
    const auto buffer = MakeBuffer(core_->BufferFactory(), bytes);
    ComRef<StatusOperation> operation;
    Check(characteristic_->WriteValueWithOptionAsync(buffer.get(), writeOption_, operation.put()), action.c_str());
    // Only the hand-over counts: the outcome of a write without response is not reported.
    Await<gatt::GattCommunicationStatus, gatt::GattCommunicationStatus>(operation.get(), core_->Calls(), action);
}

platform::GattStatus WinrtCharacteristic::WriteClientConfiguration(platform::ClientConfiguration value) {
    // Unlike a plain write, the status is returned to the caller; only a call that fails or is cut
    // short throws.
    const std::string action = "Writing the notification setting of characteristic " + uuid_.ToString();
    const auto descriptor = value == platform::ClientConfiguration::Notify
                                ? gatt::GattClientCharacteristicConfigurationDescriptorValue_Notify
                                : gatt::GattClientCharacteristicConfigurationDescriptorValue_None;
    ComRef<StatusOperation> operation;
    Check(characteristic_->WriteClientCharacteristicConfigurationDescriptorAsync(descriptor, operation.put()), action.c_str());
    return StatusOf(Await<gatt::GattCommunicationStatus, gatt::GattCommunicationStatus>(operation.get(), core_->Calls(), action));
}

// This hooks the local event only. Whether the controller sends notifications is set separately,
// through WriteClientConfiguration.
platform::Token WinrtCharacteristic::SubscribeValueChanged(platform::ValueChangedHandler handler) {
    std::lock_guard lock(mutex_);
    if (!registered_) {
        using Args = gatt::IGattValueChangedEventArgs;
        const auto delegate = MakeDelegate<gatt::GattCharacteristic*, gatt::GattValueChangedEventArgs*, gatt::IGattCharacteristic*, Args*>(
            [weakCore = std::weak_ptr<WinrtCore>(core_), weakList = std::weak_ptr<ValueList>(values_)](gatt::IGattCharacteristic*,
                                                                                                      Args* args) {
                const auto core = weakCore.lock();
                if (!core || !args) return;
                ComRef<streams::IBuffer> value;
                if (FAILED(args->get_CharacteristicValue(value.put()))) return;
                std::vector<std::uint8_t> bytes = BufferBytes(value.get());  // a zero-length value stays empty
                // The job owns its copy of the bytes, so it needs nothing of the event's arguments
                // once Invoke has returned.
                core->Post([weakList, bytes = std::move(bytes)] {
                    if (const auto list = weakList.lock()) list->Invoke(0, bytes);
                });
            });
        // If this throws, registered_ is still false and the handler has not been added, so a
        // later subscription tries again from the start.
        Check(characteristic_->add_ValueChanged(delegate.get(), &registration_),
              ("Following the values of characteristic " + uuid_.ToString()).c_str());
        registered_ = true;
    }
    return values_->Add(std::move(handler));
}

// The last subscriber's going revokes the registration: Windows then stops delivering (and the
// controller's notifications cost nothing) until someone subscribes again.
void WinrtCharacteristic::UnsubscribeValueChanged(platform::Token token) {
    values_->Remove(token);
    std::lock_guard lock(mutex_);
    // The count is read under the lock that SubscribeValueChanged holds while adding. A newcomer
    // is therefore either counted here, which keeps the registration, or comes afterwards and
    // registers anew.
    if (registered_ && values_->Count() == 0) {
        characteristic_->remove_ValueChanged(registration_);
        registered_ = false;
    }
}

}  // namespace joycon::transport::winrt
