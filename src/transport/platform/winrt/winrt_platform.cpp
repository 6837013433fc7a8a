/*
 * The entry point of the Windows backend: it builds the platform over a source of class factories
 * and opens devices by address. One WinrtCore is created with the platform and shared with each
 * watcher and device made from it, so they can outlive the platform object. Adapter state,
 * interruption and scanning requests are passed straight to that core.
 */
#include "transport/platform/winrt/winrt_platform.h"

#include <cwchar>
#include <future>

#include "transport/address_text.h"
#include "transport/platform/winrt/winrt_async.h"
#include "transport/platform/winrt/winrt_core.h"
#include "transport/platform/winrt/winrt_errors.h"
#include "transport/platform/winrt/winrt_handles.h"

namespace joycon::transport::winrt {

FactorySource SystemFactories() {
    return [](const wchar_t* classId, REFIID iid, void** factory) -> HRESULT {
        HSTRING_HEADER header;
        HSTRING name = nullptr;
        // The string reference copies nothing: it points at classId and uses header as its
        // storage. It is therefore valid for this call alone and needs no WindowsDeleteString.
        const HRESULT hr = WindowsCreateStringReference(classId, static_cast<UINT32>(std::wcslen(classId)), &header, &name);
        if (FAILED(hr)) return hr;
        return RoGetActivationFactory(name, iid, factory);
    };
}

WinrtPlatform::WinrtPlatform(FactorySource factories) : core_(WinrtCore::Open(std::move(factories))) {}

WinrtPlatform::~WinrtPlatform() = default;

std::unique_ptr<platform::AdvertisementWatcher> WinrtPlatform::CreateAdvertisementWatcher() {
    return std::make_unique<WinrtWatcher>(core_);
}

std::shared_ptr<platform::BleDevice> WinrtPlatform::OpenDevice(std::uint64_t address) {
    const std::string action = "Opening Bluetooth LE device " + FormatAddress(address);
    const auto statics = core_->Factory<bt::IBluetoothLEDeviceStatics>(classes::kDevice, action.c_str());
    ComRef<wf::IAsyncOperation<bt::BluetoothLEDevice*>> operation;
    Check(statics->FromBluetoothAddressAsync(address, operation.put()), action.c_str());
    // Blocks until Windows answers. The operation goes through the core's Calls(), the same object
    // the GATT reads wait with.
    auto device = AwaitObject<bt::BluetoothLEDevice*, bt::IBluetoothLEDevice>(operation.get(), core_->Calls(), action);
    if (!device) return nullptr;  // Windows knows no such device: not an error
    return WinrtDevice::Open(core_, std::move(device));
}

std::optional<std::uint64_t> WinrtPlatform::LocalAdapterAddress() { return core_->AdapterAddress(); }

std::string WinrtPlatform::Description() const { return core_->Description(); }

std::string WinrtPlatform::UnavailableReason() const { return core_->UnavailableReason(); }

void WinrtPlatform::InterruptCalls(bool interrupted) { core_->Interrupt(interrupted); }

void WinrtPlatform::SetAdvertisementsWanted(bool wanted) { core_->SetScanningWanted(wanted); }

// Posts a marker behind the work already queued and waits for it to run. Capturing done by
// reference is sound because this frame does not return before the marker has set it.
void WinrtPlatform::WaitForHandlers() {
    std::promise<void> done;
    auto ran = done.get_future();
    core_->Post([&done] { done.set_value(); });
    ran.wait();
}

// The platform is filled in even when Bluetooth cannot be used yet, so a reason does not mean that
// platform is null.
BluetoothChoice ChooseBluetooth(FactorySource factories) {
    BluetoothChoice choice;
    choice.platform = std::make_shared<WinrtPlatform>(std::move(factories));
    choice.backend = "winrt";
    choice.reason = choice.platform->UnavailableReason();
    return choice;
}

}  // namespace joycon::transport::winrt
