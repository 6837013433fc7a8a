#pragma once
// The Bluetooth LE operations the transport needs, and nothing more. A backend (simulator, BlueZ,
// WinRT) implements them; the transport above never sees which one it runs on.
//
// Contract for every backend:
// - Calls block until the operation has completed. A failing call throws PlatformError.
// - Handlers run on the backend's own threads, never from inside one of these calls.
// - When Unsubscribe (or AdvertisementWatcher::Stop) returns, that handler is not running and will
//   not run again, except when it is called from inside that same handler. Owners can therefore
//   destroy whatever a handler touches right after unsubscribing it.
// - Tokens are non-zero; 0 means "no registration".

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "transport/platform/uuid.h"

namespace joycon::transport::platform {

// A failed platform call: the platform's result code and its English message.
class PlatformError : public std::runtime_error {
public:
    PlatformError(std::int32_t code, const std::string& message)
        : std::runtime_error(message), code_(code) {}
    std::int32_t Code() const { return code_; }

private:
    std::int32_t code_;
};

using Token = std::uint64_t;

enum class GattStatus : std::int32_t { Success = 0, Unreachable = 1, ProtocolError = 2, AccessDenied = 3 };

enum class ClientConfiguration : std::int32_t { None = 0, Notify = 1 };

struct ManufacturerSection {
    std::uint16_t companyId = 0;
    std::vector<std::uint8_t> data;  // without the company id
};

struct Advertisement {
    std::uint64_t address = 0;  // 48 bits in the low bits
    std::vector<ManufacturerSection> manufacturerData;
    std::optional<std::int16_t> rssi;  // dBm, where the platform reports it; for diagnostics only
};

using AdvertisementHandler = std::function<void(const Advertisement&)>;
using ValueChangedHandler = std::function<void(const std::vector<std::uint8_t>&)>;

class BleCharacteristic {
public:
    virtual ~BleCharacteristic() = default;
    virtual Uuid GetUuid() const = 0;
    // Returns once the write has been handed over; the outcome is not reported.
    virtual void WriteWithoutResponse(const std::vector<std::uint8_t>& bytes) = 0;
    virtual GattStatus WriteClientConfiguration(ClientConfiguration value) = 0;
    virtual Token SubscribeValueChanged(ValueChangedHandler handler) = 0;
    virtual void UnsubscribeValueChanged(Token token) = 0;
};

struct CharacteristicsResult {
    GattStatus status = GattStatus::Success;
    std::vector<std::shared_ptr<BleCharacteristic>> characteristics;
};

class BleService {
public:
    virtual ~BleService() = default;
    virtual CharacteristicsResult GetCharacteristics() = 0;
};

struct ServicesResult {
    GattStatus status = GattStatus::Success;
    std::vector<std::shared_ptr<BleService>> services;
};

class BleDevice;
// Called on link changes; the sender is the device whose link changed.
using LinkChangedHandler = std::function<void(BleDevice& sender)>;

// An opened device. Releasing the last reference to it (and to its services and characteristics)
// is the whole teardown; there is no explicit close.
class BleDevice {
public:
    virtual ~BleDevice() = default;
    virtual std::string Name() const = 0;  // UTF-8; may be empty
    virtual std::uint64_t Address() const = 0;
    virtual bool IsConnected() const = 0;
    virtual Token SubscribeLinkChanged(LinkChangedHandler handler) = 0;
    virtual void UnsubscribeLinkChanged(Token token) = 0;
    virtual ServicesResult GetGattServices() = 0;
    // Asks for the throughput-optimised connection parameters; the outcome is not reported.
    virtual void RequestThroughputConnectionParameters() = 0;
};

class AdvertisementWatcher {
public:
    virtual ~AdvertisementWatcher() = default;
    // Starts active scanning; the handler receives every advertisement until Stop.
    virtual void Start(AdvertisementHandler handler) = 0;
    virtual void Stop() = 0;
};

class BlePlatform {
public:
    virtual ~BlePlatform() = default;
    virtual std::unique_ptr<AdvertisementWatcher> CreateAdvertisementWatcher() = 0;
    // Null when no device with this address is known.
    virtual std::shared_ptr<BleDevice> OpenDevice(std::uint64_t address) = 0;
    // The default adapter's address; empty when there is no adapter.
    virtual std::optional<std::uint64_t> LocalAdapterAddress() = 0;
    // One line for the start-up report ("simulated controllers", "no Bluetooth adapter", ...).
    virtual std::string Description() const = 0;
    // Why no controller can be reached now ("bluetoothd is not running ..."); empty while they
    // can. A backend that waits for the system changes its answer on its own.
    virtual std::string UnavailableReason() const { return {}; }
    // While set, every blocking call in progress or made later fails at once (Unreachable or a
    // PlatformError): a stop must not wait out a connection attempt.
    virtual void InterruptCalls(bool /*interrupted*/) {}
    // Whether anyone would act on an advertisement now; a backend may rest while nobody would.
    // Called under its caller's lock: it takes none of the caller's and calls nothing back.
    virtual void SetAdvertisementsWanted(bool /*wanted*/) {}
};

}  // namespace joycon::transport::platform
