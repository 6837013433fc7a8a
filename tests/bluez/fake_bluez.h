#pragma once
// A private system bus with fake_bluetoothd on it, for tests of the BlueZ backend: the bus is a
// dbus-daemon of the test's own, reached through DBUS_SYSTEM_BUS_ADDRESS exactly as the backend
// reaches the real one. The test steers the radio side through the fake's control interface, and
// the controllers' answers to command frames come from the simulator's responder.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "transport/controller_events.h"
#include "transport/platform/bluez/bus_loop.h"
#include "transport/platform/sim/command_responder.h"
#include "transport/platform/sim/sim_scenario.h"
#include "transport/timing.h"

namespace joycon::transport::platform {
class BlePlatform;  // not included: X11's headers, which some users include first, define Success
}

namespace joycon::testing {

inline constexpr std::uint64_t kFakeAdapter = 0x0A1B2C3D4E5FULL;
inline constexpr std::uint64_t kLeftAddress = 0x98B6E9112201ULL;
inline constexpr std::uint64_t kRightAddress = 0x98B6E9112202ULL;

// A controller of that side as the fake's configuration describes it: advertising with the
// controller's manufacturer data, with its GATT characteristics. streamMs 0: no input reports
// unless the test sends them.
nlohmann::json FakeController(transport::JoyConSide side, std::uint64_t address, int streamMs = 0);
// An adapter (present, powered) with these devices; fast advertising.
nlohmann::json FakeConfig(std::vector<nlohmann::json> devices);

struct FakeWrite {
    std::string path, kind;
    std::vector<std::uint8_t> bytes;
};

class FakeBluez {
public:
    // Starts the bus and, when `config` is not null, fake_bluetoothd with it.
    explicit FakeBluez(nlohmann::json config);
    ~FakeBluez();
    FakeBluez(const FakeBluez&) = delete;
    FakeBluez& operator=(const FakeBluez&) = delete;

    const std::string& BusAddress() const { return busAddress_; }
    void StartDaemon(nlohmann::json config);
    void StopDaemon();  // as when bluetoothd exits

    // --- the radio side ---
    bool Notify(std::uint64_t address, const std::string& uuid, const std::vector<std::uint8_t>& bytes);
    std::uint32_t Burst(std::uint64_t address, const std::string& uuid, std::uint32_t count);
    void DropLink(std::uint64_t address);
    void RemoveDevice(std::uint64_t address);
    void SetPowered(bool powered);
    void SetAdvertising(std::uint64_t address, bool advertising);
    // The next call of `method` on the object fails with org.bluez.Error.<error>.
    void FailNext(const std::string& path, const std::string& method, const std::string& error,
                  const std::string& message);
    std::map<std::string, std::uint64_t> Stats();
    std::string CharacteristicPath(std::uint64_t address, const std::string& uuid);
    std::vector<FakeWrite> TakeWrites();
    nlohmann::json DiscoveryFilter();

    // From now on, frames written to this controller's command characteristic are answered as the
    // simulated controller answers them.
    void AnswerCommands(std::uint64_t address, transport::JoyConSide side);
    std::optional<transport::sim::SimBond> Bond(std::uint64_t address);

    // bluetoothd connects the device on its own, as a bonded device its background scan saw:
    // Connected first, the GATT objects and ServicesResolved later (the device's resolveDelayMs).
    void RadioConnect(std::uint64_t address);
    // Merges keys into the device's configuration (see fake_bluetoothd.py), for its next connect.
    void Configure(std::uint64_t address, const nlohmann::json& options);
    // A boolean property of the device as bluetoothd answers Get ("Connected", "ServicesResolved").
    bool DeviceFlag(std::uint64_t address, const char* property);
    // Another program (a desktop's Bluetooth panel) runs discovery on the adapter.
    void StartOtherDiscovery();
    void StopOtherDiscovery();

    // Another client of the bus, not bluetoothd, sends signals straight to every other client: a
    // device with a controller's advertisement, a value of a characteristic, a link loss, the
    // device's removal.
    void SpoofDevice(std::uint64_t address);
    void SpoofValue(std::uint64_t address, const std::string& uuid, const std::vector<std::uint8_t>& bytes);
    void SpoofConnected(std::uint64_t address, bool connected);
    void SpoofRemoved(std::uint64_t address);

    static std::string DevicePath(std::uint64_t address);

private:
    transport::bluez::BusFailure Control(const char* member, transport::bluez::BusLoop::Appender append = {},
                                         transport::bluez::BusLoop::Reader read = {});
    void WaitForName(bool present);
    void SendToOthers(const std::string& path, const char* interface, const char* member,
                      const std::function<int(sd_bus_message*)>& build);

    std::string busAddress_;
    pid_t busPid_ = -1;
    pid_t daemonPid_ = -1;
    std::string folder_;
    std::string previousAddress_;
    bool hadPreviousAddress_ = false;
    std::unique_ptr<transport::bluez::BusLoop> control_;

    struct Responder {
        transport::sim::SimControllerConfig config;
        std::unique_ptr<transport::sim::CommandResponder> responder;
    };
    std::mutex respondersMutex_;
    std::map<std::uint64_t, std::unique_ptr<Responder>> responders_;
    bool answering_ = false;
};

// The BlueZ backend on the fake's bus (the test fails when it is not chosen).
std::shared_ptr<transport::platform::BlePlatform> Bluez(const std::string& adapter = "");

// The transport's pauses shortened, so that connects and pairing run at the fake's pace.
transport::Timing FastTiming();

// Polls until `done` holds or the time is up.
template <typename Done>
bool Eventually(Done done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace joycon::testing
