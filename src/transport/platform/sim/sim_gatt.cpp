/*
 * Presents a SimController through the platform's device, service and characteristic interfaces.
 * GetGattServices brings the link up and stamps the session it gets into each characteristic,
 * which hands it back when writing, configuring or subscribing; after a relink, services must
 * therefore be fetched again. Link and notification state stays in the controller, which devices
 * and characteristics share.
 */
#include "transport/platform/sim/sim_gatt.h"

namespace joycon::transport::sim {

namespace {

// A characteristic every device has and the transport must skip.
const platform::Uuid& DeviceNameUuid() {
    // The result is dereferenced unchecked, so the literal must stay a UUID that Parse accepts.
    static const platform::Uuid uuid = *platform::Uuid::Parse("00002a00-0000-1000-8000-00805f9b34fb");
    return uuid;
}

}  // namespace

SimCharacteristic::SimCharacteristic(std::shared_ptr<SimController> controller, CharacteristicRole role,
                                     platform::Uuid uuid, std::uint64_t session)
    : controller_(std::move(controller)), role_(role), uuid_(uuid), session_(session) {}

void SimCharacteristic::WriteWithoutResponse(const std::vector<std::uint8_t>& bytes) {
    controller_->Write(role_, session_, bytes);
}

platform::GattStatus SimCharacteristic::WriteClientConfiguration(platform::ClientConfiguration value) {
    return controller_->WriteClientConfiguration(role_, session_, value);
}

platform::Token SimCharacteristic::SubscribeValueChanged(platform::ValueChangedHandler handler) {
    return controller_->Subscribe(role_, session_, std::move(handler));
}

void SimCharacteristic::UnsubscribeValueChanged(platform::Token token) { controller_->Unsubscribe(role_, token); }

SimDevice::SimDevice(std::shared_ptr<SimController> controller) : controller_(std::move(controller)) {
    // Each device counts as one handle for its whole life, and the link drops when the last is
    // destroyed. A characteristic keeps the controller alive but not the link.
    controller_->AddHandle();
}

SimDevice::~SimDevice() { controller_->ReleaseHandle(); }

platform::Token SimDevice::SubscribeLinkChanged(platform::LinkChangedHandler handler) {
    // A strong pointer here would let the controller's handler list keep the device alive, and its
    // handle would not be released. The device must be owned by a shared_ptr for the weak one to
    // work; locking it also holds the device for the length of the handler.
    return controller_->SubscribeLink([weak = weak_from_this(), handler = std::move(handler)] {
        if (auto device = weak.lock()) handler(*device);
    });
}

void SimDevice::UnsubscribeLinkChanged(platform::Token token) { controller_->UnsubscribeLink(token); }

platform::ServicesResult SimDevice::GetGattServices() {
    const auto session = controller_->Link();
    if (!session) return {platform::GattStatus::Unreachable, {}};
    const SimControllerConfig& config = controller_->Config();
    auto make = [&](CharacteristicRole role, const platform::Uuid& uuid) {
        return std::make_shared<SimCharacteristic>(controller_, role, uuid, *session);
    };

    // Has role None, so the controller ignores writes to it.
    std::vector<std::shared_ptr<platform::BleCharacteristic>> general{make(CharacteristicRole::None, DeviceNameUuid())};
    std::vector<std::shared_ptr<platform::BleCharacteristic>> controllerService;
    if (config.hasInputCharacteristic) controllerService.push_back(make(CharacteristicRole::InputReport, InputReportUuid()));
    if (config.hasCommandCharacteristic) controllerService.push_back(make(CharacteristicRole::Command, CommandUuid()));
    switch (config.responseSlot) {
        // Offers both response characteristics, but the controller answers on the primary one
        // only, so a host that listens on the second hears no answers.
        case ResponseSlot::Primary:
            controllerService.push_back(make(CharacteristicRole::CommandResponse, CommandResponseUuid()));
            controllerService.push_back(make(CharacteristicRole::CommandResponseSecond, CommandResponseSecondUuidA()));
            break;
        case ResponseSlot::SecondA:
            controllerService.push_back(make(CharacteristicRole::CommandResponseSecond, CommandResponseSecondUuidA()));
            break;
        case ResponseSlot::SecondB:
            controllerService.push_back(make(CharacteristicRole::CommandResponseSecond, CommandResponseSecondUuidB()));
            break;
        case ResponseSlot::None: break;
    }
    // The controller's service is returned even when the scenario leaves it without
    // characteristics.
    return {platform::GattStatus::Success,
            {std::make_shared<SimService>(std::move(general)), std::make_shared<SimService>(std::move(controllerService))}};
}

}  // namespace joycon::transport::sim
