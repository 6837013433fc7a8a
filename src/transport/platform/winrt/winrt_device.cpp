/*
 * Wraps a Windows LE device and its GATT services as the objects the seam hands out. Open is where
 * a device starts: it registers for connection changes, and each event is posted through the core
 * before the subscribers in links_ hear of it. GetGattServices and GetCharacteristics start an
 * asynchronous Windows operation, wait for it, and turn the answer into a status plus wrapped
 * objects. A GATT failure comes back as that status, while a failed call throws PlatformError. The
 * device remembers its services weakly, so that its destructor can close those still held
 * elsewhere.
 */
#include "transport/address_text.h"
#include "transport/platform/winrt/event_delegate.h"
#include "transport/platform/winrt/winrt_async.h"
#include "transport/platform/winrt/winrt_core.h"
#include "transport/platform/winrt/winrt_errors.h"
#include "transport/platform/winrt/winrt_gatt_status.h"
#include "transport/platform/winrt/winrt_handles.h"
#include "transport/platform/winrt/winrt_strings.h"

namespace joycon::transport::winrt {
namespace {

// Lets Windows drop the link now rather than when it collects the object.
template <class T>
void CloseQuietly(const ComRef<T>& object) {
    // Close's result is dropped because this runs from destructors, which have no caller to report
    // to.
    if (const auto closable = object.template As<wf::IClosable>()) closable->Close();
}

}  // namespace

std::shared_ptr<WinrtDevice> WinrtDevice::Open(std::shared_ptr<WinrtCore> core, ComRef<bt::IBluetoothLEDevice> device) {
    // Read before construction because address_ is const and the error text below needs it too.
    UINT64 address = 0;
    Check(device->get_BluetoothAddress(&address), "Reading the device's address");
    // The constructor is private, so std::make_shared cannot reach it.
    std::shared_ptr<WinrtDevice> opened(new WinrtDevice(std::move(core), std::move(device), address));
    // The handler gets the seam's device, not Windows' sender, and only while it is alive.
    const auto delegate = MakeDelegate<bt::BluetoothLEDevice*, IInspectable*, bt::IBluetoothLEDevice*, IInspectable*>(
        [weakCore = std::weak_ptr<WinrtCore>(opened->core_), weakDevice = std::weak_ptr<WinrtDevice>(opened)](
            bt::IBluetoothLEDevice*, IInspectable*) {
            // Both captures are weak: the device owns the registration, and a strong reference in
            // the delegate would keep the device alive, so that the destructor that revokes it
            // would never run.
            if (const auto core = weakCore.lock()) {
                core->Post([weakDevice] {
                    // Locked when the posted work runs, not when the event arrives, since the
                    // device may be destroyed in between. The lock then holds it for the whole
                    // delivery.
                    if (const auto alive = weakDevice.lock()) alive->links_->Invoke(0, *alive);
                });
            }
        });
    Check(opened->device_->add_ConnectionStatusChanged(delegate.get(), &opened->registration_),
          ("Following the link of " + FormatAddress(address)).c_str());
    // Set after Check has passed: if registering throws, the destructor sees false and does not
    // revoke a registration that was never made.
    opened->registered_ = true;
    return opened;
}

WinrtDevice::WinrtDevice(std::shared_ptr<WinrtCore> core, ComRef<bt::IBluetoothLEDevice> device, std::uint64_t address)
    : core_(std::move(core)), device_(std::move(device)), address_(address) {}

// Events are revoked first, then the services are closed, and the device last.
WinrtDevice::~WinrtDevice() {
    if (registered_) device_->remove_ConnectionStatusChanged(registration_);
    std::vector<std::weak_ptr<WinrtService>> services;
    {
        // The list is swapped out so that no service is closed while mutex_ is held.
        std::lock_guard lock(mutex_);
        services.swap(services_);
    }
    for (const auto& weak : services) {
        // A service that has already expired closed itself in its own destructor. One still held
        // by a caller stays a valid object, but its GetCharacteristics fails from here on.
        if (const auto service = weak.lock()) service->Close();
    }
    CloseQuietly(device_);
}

// A failed read gives an empty name instead of an exception.
std::string WinrtDevice::Name() const {
    HSTRING name = nullptr;
    if (FAILED(device_->get_Name(&name))) return {};
    return TakeUtf8(name);
}

// A failed read counts as disconnected.
bool WinrtDevice::IsConnected() const {
    bt::BluetoothConnectionStatus status = bt::BluetoothConnectionStatus_Disconnected;
    if (FAILED(device_->get_ConnectionStatus(&status))) return false;
    return status == bt::BluetoothConnectionStatus_Connected;
}

platform::Token WinrtDevice::SubscribeLinkChanged(platform::LinkChangedHandler handler) {
    return links_->Add([handler = std::move(handler)](platform::BleDevice& sender) { handler(sender); });
}

void WinrtDevice::UnsubscribeLinkChanged(platform::Token token) { links_->Remove(token); }

// Windows makes the link on this first GATT access; an absent controller answers Unreachable.
platform::ServicesResult WinrtDevice::GetGattServices() {
    const std::string action = "Reading the GATT services of " + FormatAddress(address_);
    // The call belongs to a later interface of the device class, so it has to be queried for and
    // may be absent.
    const auto device3 = device_.As<bt::IBluetoothLEDevice3>();
    if (!device3) Fail(E_NOINTERFACE, action);
    ComRef<wf::IAsyncOperation<gatt::GattDeviceServicesResult*>> operation;
    Check(device3->GetGattServicesAsync(operation.put()), action.c_str());
    const auto result = AwaitObject<gatt::GattDeviceServicesResult*, gatt::IGattDeviceServicesResult>(
        operation.get(), core_->Calls(), action);
    if (!result) Fail(E_POINTER, action);
    platform::ServicesResult out;
    gatt::GattCommunicationStatus status = gatt::GattCommunicationStatus_ProtocolError;
    Check(result->get_Status(&status), action.c_str());
    out.status = StatusOf(status);
    // An unreachable or refusing controller is an ordinary answer: the caller gets the status and
    // an empty service list.
    if (out.status != platform::GattStatus::Success) return out;
    ComRef<wfc::IVectorView<gatt::GattDeviceService*>> services;
    Check(result->get_Services(services.put()), action.c_str());
    UINT32 count = 0;
    // A null list leaves count at 0, so the loop never touches it.
    if (services) Check(services->get_Size(&count), action.c_str());
    for (UINT32 i = 0; i < count; ++i) {
        ComRef<gatt::IGattDeviceService> service;
        Check(services->GetAt(i, service.put()), action.c_str());
        if (!service) continue;
        auto wrapped = std::make_shared<WinrtService>(core_, std::move(service));
        {
            std::lock_guard lock(mutex_);
            // Dropping dead entries here keeps repeated calls from growing the list: if five
            // services were read and released, reading five again ends with five entries, not ten.
            std::erase_if(services_, [](const std::weak_ptr<WinrtService>& w) { return w.expired(); });
            services_.push_back(wrapped);
        }
        out.services.push_back(std::move(wrapped));
    }
    return out;
}

// Missing support is reported and otherwise ignored, but once the interface and the class are both
// there, a failing call throws.
void WinrtDevice::RequestThroughputConnectionParameters() {
    constexpr const char* kMissing =
        "this Windows has no call for LE connection parameters; controllers keep the ones they negotiate";
    const auto device6 = device_.As<bt::IBluetoothLEDevice6>();
    if (!device6) {
        core_->Report(kMissing);
        return;
    }
    ComRef<bt::IBluetoothLEPreferredConnectionParametersStatics> statics;
    try {
        statics = core_->Factory<bt::IBluetoothLEPreferredConnectionParametersStatics>(
            classes::kPreferredConnectionParameters, "Getting the connection parameter class");
    } catch (const platform::PlatformError&) {
        core_->Report(kMissing);
        return;
    }
    const std::string action = "Asking " + FormatAddress(address_) + " for throughput-optimised connection parameters";
    ComRef<bt::IBluetoothLEPreferredConnectionParameters> parameters;
    Check(statics->get_ThroughputOptimized(parameters.put()), action.c_str());
    ComRef<IInspectable> request;
    Check(device6->RequestPreferredConnectionParameters(parameters.get(), request.put()), action.c_str());
    // The request is released at once, unread: the preference is the system's to keep.
}

WinrtService::WinrtService(std::shared_ptr<WinrtCore> core, ComRef<gatt::IGattDeviceService> service)
    : core_(std::move(core)), service_(std::move(service)) {}

WinrtService::~WinrtService() { Close(); }

// May run more than once, from the device's destructor and from the service's own: the exchange
// leaves null behind, so a later call finds nothing to close. Windows is called after the lock is
// released.
void WinrtService::Close() {
    ComRef<gatt::IGattDeviceService> service;
    {
        std::lock_guard lock(mutex_);
        service = std::exchange(service_, nullptr);
    }
    if (service) CloseQuietly(service);
}

platform::CharacteristicsResult WinrtService::GetCharacteristics() {
    constexpr const char* kAction = "Reading the characteristics of a GATT service";
    // The local reference keeps the object alive if Close runs meanwhile, and the lock is not held
    // during the wait below, so Close need not wait for Windows to answer.
    ComRef<gatt::IGattDeviceService> service;
    {
        std::lock_guard lock(mutex_);
        service = service_;
    }
    if (!service) Fail(HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE), kAction);
    const auto service3 = service.As<gatt::IGattDeviceService3>();
    if (!service3) Fail(E_NOINTERFACE, kAction);
    ComRef<wf::IAsyncOperation<gatt::GattCharacteristicsResult*>> operation;
    Check(service3->GetCharacteristicsAsync(operation.put()), kAction);
    const auto result = AwaitObject<gatt::GattCharacteristicsResult*, gatt::IGattCharacteristicsResult>(
        operation.get(), core_->Calls(), kAction);
    if (!result) Fail(E_POINTER, kAction);
    platform::CharacteristicsResult out;
    gatt::GattCommunicationStatus status = gatt::GattCommunicationStatus_ProtocolError;
    Check(result->get_Status(&status), kAction);
    out.status = StatusOf(status);
    if (out.status != platform::GattStatus::Success) return out;
    ComRef<wfc::IVectorView<gatt::GattCharacteristic*>> characteristics;
    Check(result->get_Characteristics(characteristics.put()), kAction);
    UINT32 count = 0;
    if (characteristics) Check(characteristics->get_Size(&count), kAction);
    for (UINT32 i = 0; i < count; ++i) {
        ComRef<gatt::IGattCharacteristic> characteristic;
        Check(characteristics->GetAt(i, characteristic.put()), kAction);
        if (characteristic) out.characteristics.push_back(std::make_shared<WinrtCharacteristic>(core_, std::move(characteristic)));
    }
    return out;
}

}  // namespace joycon::transport::winrt
