#pragma once
// The platform the transport suites run on: the simulator itself, or, in their WinRT build, the
// WinRT backend over fake Windows Runtime classes that play the same simulator, so that the
// manager, connection and pairing behave the same over both.

#include <gmock/gmock.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "transport/platform/sim/sim_platform.h"

#ifdef JOYCON_TRANSPORT_OVER_WINRT
#include "transport/platform/winrt/winrt_platform.h"
#include "winrt_fakes/fake_winrt.h"
#endif

namespace joycon::transport::testing {

#ifdef JOYCON_TRANSPORT_OVER_WINRT

// Owns the fake world so that it outlives the backend; the simulator stays the tests' handle on
// the controllers.
class WinrtOverSim : public platform::BlePlatform {
public:
    explicit WinrtOverSim(std::shared_ptr<sim::SimPlatform> sim)
        : sim_(sim), world_(std::make_shared<winrt::fake::FakeWorld>(sim)), backend_(winrt::fake::Factories(world_)) {}
    std::unique_ptr<platform::AdvertisementWatcher> CreateAdvertisementWatcher() override {
        return backend_.CreateAdvertisementWatcher();
    }
    std::shared_ptr<platform::BleDevice> OpenDevice(std::uint64_t address) override { return backend_.OpenDevice(address); }
    std::optional<std::uint64_t> LocalAdapterAddress() override { return backend_.LocalAdapterAddress(); }
    std::string Description() const override { return backend_.Description(); }
    std::string UnavailableReason() const override { return backend_.UnavailableReason(); }
    void InterruptCalls(bool interrupted) override { backend_.InterruptCalls(interrupted); }
    void SetAdvertisementsWanted(bool wanted) override { backend_.SetAdvertisementsWanted(wanted); }
    void WaitForHandlers() { backend_.WaitForHandlers(); }

private:
    std::shared_ptr<sim::SimPlatform> sim_;
    std::shared_ptr<winrt::fake::FakeWorld> world_;
    winrt::WinrtPlatform backend_;
};

inline std::shared_ptr<platform::BlePlatform> UnderTest(std::shared_ptr<sim::SimPlatform> sim) {
    return std::make_shared<WinrtOverSim>(std::move(sim));
}

// Returns once what the simulator sent has reached the transport: the backend hands events on
// through a thread of its own.
inline void Settle(platform::BlePlatform& underTest) {
    if (auto* winrt = dynamic_cast<WinrtOverSim*>(&underTest)) winrt->WaitForHandlers();
}

// Windows makes no link without an adapter; the bare simulator does.
inline constexpr bool kLinksWithoutAdapter = false;

// A failed platform call reaches the transport as what was being done and Windows' text for the
// code, which ends in the code.
inline ::testing::Matcher<std::string> PlatformFailureText(const std::string&, std::int32_t code) {
    char ending[24];
    std::snprintf(ending, sizeof ending, "(0x%08lX).", static_cast<unsigned long>(static_cast<std::uint32_t>(code)));
    return ::testing::EndsWith(ending);
}

#else

inline std::shared_ptr<platform::BlePlatform> UnderTest(std::shared_ptr<sim::SimPlatform> sim) { return sim; }

// The simulator calls the transport's handlers on its own threads, before Advertise returns.
inline void Settle(platform::BlePlatform&) {}

inline constexpr bool kLinksWithoutAdapter = true;

// A failed platform call reaches the transport with the platform's own text.
inline ::testing::Matcher<std::string> PlatformFailureText(const std::string& text, std::int32_t) {
    return ::testing::Eq(text);
}

#endif

}  // namespace joycon::transport::testing
