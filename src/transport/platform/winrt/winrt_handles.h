/*
 * Ownership runs one way between these classes: a device knows its services by weak pointers, and
 * the caller's shared pointers decide how long a service lives. Closing is separate from
 * destruction, so a service can outlive its device as an object that no longer answers. All four
 * share one WinrtCore, through which they reach the thread that delivers events and the means to
 * wait for Windows calls.
 */
#pragma once
// The seam's handles over the Windows Runtime: the watcher, a device, its services and their
// characteristics. Each keeps the core alive; each revokes its own event registrations.

#include <memory>
#include <mutex>
#include <vector>

#include "transport/platform/ble_platform.h"
#include "transport/platform/subscriber_list.h"
#include "transport/platform/winrt/com_ref.h"
#include "transport/platform/winrt/winrt_abi.h"

namespace joycon::transport::winrt {

class WinrtCore;

// One subscription to the core's shared advertisement list. Start first stops an earlier
// subscription, so a watcher has at most one handler at a time, and destruction stops it too.
class WinrtWatcher : public platform::AdvertisementWatcher {
public:
    explicit WinrtWatcher(std::shared_ptr<WinrtCore> core);
    ~WinrtWatcher() override;
    void Start(platform::AdvertisementHandler handler) override;
    void Stop() override;

private:
    std::shared_ptr<WinrtCore> core_;
    // 0 means stopped. Stop relies on this to release scanning once for each Start, however often
    // it is called.
    platform::Token token_ = 0;
};

class WinrtCharacteristic : public platform::BleCharacteristic {
public:
    WinrtCharacteristic(std::shared_ptr<WinrtCore> core, ComRef<gatt::IGattCharacteristic> characteristic);
    ~WinrtCharacteristic() override;
    platform::Uuid GetUuid() const override { return uuid_; }
    void WriteWithoutResponse(const std::vector<std::uint8_t>& bytes) override;
    platform::GattStatus WriteClientConfiguration(platform::ClientConfiguration value) override;
    platform::Token SubscribeValueChanged(platform::ValueChangedHandler handler) override;
    void UnsubscribeValueChanged(platform::Token token) override;

private:
    using ValueList = platform::SubscriberList<const std::vector<std::uint8_t>&>;
    std::shared_ptr<WinrtCore> core_;
    ComRef<gatt::IGattCharacteristic> characteristic_;
    // Kept here so that GetUuid answers without a call to Windows.
    platform::Uuid uuid_;
    gatt::GattWriteOption writeOption_;
    std::shared_ptr<ValueList> values_ = std::make_shared<ValueList>();
    std::mutex mutex_;
    bool registered_ = false;  // one ValueChanged registration feeds every subscriber
    EventRegistrationToken registration_{};
};

class WinrtService : public platform::BleService {
public:
    WinrtService(std::shared_ptr<WinrtCore> core, ComRef<gatt::IGattDeviceService> service);
    ~WinrtService() override;
    platform::CharacteristicsResult GetCharacteristics() override;
    // Can be called repeatedly. Afterwards GetCharacteristics throws PlatformError with the
    // invalid-handle code.
    void Close();

private:
    std::shared_ptr<WinrtCore> core_;
    // Guards service_, which Close may clear while another thread is reading characteristics.
    std::mutex mutex_;
    ComRef<gatt::IGattDeviceService> service_;  // null once closed
};

class WinrtDevice : public platform::BleDevice, public std::enable_shared_from_this<WinrtDevice> {
public:
    // Registers for link changes; `Open` is the way in.
    static std::shared_ptr<WinrtDevice> Open(std::shared_ptr<WinrtCore> core, ComRef<bt::IBluetoothLEDevice> device);
    ~WinrtDevice() override;
    std::string Name() const override;
    std::uint64_t Address() const override { return address_; }
    bool IsConnected() const override;
    platform::Token SubscribeLinkChanged(platform::LinkChangedHandler handler) override;
    void UnsubscribeLinkChanged(platform::Token token) override;
    platform::ServicesResult GetGattServices() override;
    void RequestThroughputConnectionParameters() override;

private:
    using LinkList = platform::SubscriberList<platform::BleDevice&>;
    WinrtDevice(std::shared_ptr<WinrtCore> core, ComRef<bt::IBluetoothLEDevice> device, std::uint64_t address);

    // Declared first and so destroyed last: device_ is released while the core is still held.
    std::shared_ptr<WinrtCore> core_;
    ComRef<bt::IBluetoothLEDevice> device_;
    const std::uint64_t address_;
    std::shared_ptr<LinkList> links_ = std::make_shared<LinkList>();
    EventRegistrationToken registration_{};
    // True once registration_ holds a token that the destructor has to revoke.
    bool registered_ = false;
    // Guards services_ alone. It is not held while a service is being closed or Windows is being
    // waited for.
    std::mutex mutex_;
    std::vector<std::weak_ptr<WinrtService>> services_;  // closed with the device
};

}  // namespace joycon::transport::winrt
