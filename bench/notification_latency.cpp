// Notification latency into the mapping runtime: from the moment a controller's input report is
// emitted to the moment the manager hands it to the runtime's event handler, for the simulator and
// for BlueZ (fake_bluetoothd on a private bus, so bluetoothd's D-Bus path is real, the radio is not).
// Prints median, p95, p99 and max per path; no targets are checked here.

#include <algorithm>
#include <atomic>
#include <functional>
#include <random>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "fake_bluez.h"
#include "transport/controller_characteristics.h"
#include "transport/controller_manager.h"
#include "transport/platform/bluez/bluez_platform.h"
#include "transport/platform/sim/idle_report.h"
#include "transport/platform/sim/sim_controller.h"
#include "transport/platform/sim/sim_platform.h"

namespace {

using namespace std::chrono_literals;
using namespace joycon;
using transport::ControllerEvent;
using transport::ControllerEventType;

constexpr std::size_t kSamples = 1000;
constexpr std::size_t kStampAt = 36;  // bytes no decoder field reads

std::uint64_t NowNs() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

// Collects emit-to-handler latencies of stamped reports, as the runtime's handler would see them.
class Recorder {
public:
    transport::ControllerEventHandler Handler() {
        return [this](const ControllerEvent& event) {
            if (event.type == ControllerEventType::Connected) connected_ = true;
            if (event.type != ControllerEventType::InputReport || event.bytes.size() < kStampAt + 8) return;
            const std::uint64_t now = NowNs();
            std::uint64_t emitted = 0;
            std::memcpy(&emitted, event.bytes.data() + kStampAt, 8);
            if (emitted == 0 || emitted > now) return;
            std::lock_guard lock(mutex_);
            if (samples_.size() < kSamples) samples_.push_back(static_cast<double>(now - emitted) / 1000.0);
        };
    }
    bool Connected() const { return connected_; }
    std::size_t Count() {
        std::lock_guard lock(mutex_);
        return samples_.size();
    }
    void Print(const char* path) {
        std::lock_guard lock(mutex_);
        bench::PrintLatencies(path, samples_);
    }

private:
    std::atomic<bool> connected_{false};
    std::mutex mutex_;
    std::vector<double> samples_;
};

void Simulator() {
    auto scenario = transport::sim::DefaultSimScenario();
    scenario.controllers.resize(1);
    scenario.controllers[0].interval = 60s;  // only the stamped reports below
    auto platform = transport::sim::MakeSimPlatform(scenario);
    Recorder recorder;
    transport::ControllerManager manager(platform, bench::FastSetup());
    manager.Start(recorder.Handler());
    manager.ArmConnect(true);
    if (!bench::WaitFor([&] { return recorder.Connected(); }, 10s)) {
        std::printf("simulator: no connection\n");
        return;
    }
    std::minstd_rand noise(1);
    auto report = transport::sim::MakeIdleReport(noise);
    auto controller = platform->Controller(0);
    while (recorder.Count() < kSamples) {
        const std::uint64_t now = NowNs();
        std::memcpy(report.data() + kStampAt, &now, 8);
        controller->Notify(transport::CharacteristicRole::InputReport, report);
        std::this_thread::sleep_for(5ms);
    }
    recorder.Print("simulator (notification -> runtime handler)");
}

void Bluez() {
    testing::FakeBluez fake(testing::FakeConfig({testing::FakeController(transport::JoyConSide::Left, testing::kLeftAddress, 5)}));
    auto choice = transport::bluez::ChooseBluetooth("");
    if (choice.backend != "bluez") {
        std::printf("bluez: not usable: %s\n", choice.reason.c_str());
        return;
    }
    Recorder recorder;
    transport::ControllerManager manager(choice.platform, bench::FastSetup());
    manager.Start(recorder.Handler());
    manager.ArmConnect(true);
    if (!bench::WaitFor([&] { return recorder.Count() >= kSamples; }, 60s)) std::printf("bluez: fewer samples than asked\n");
    recorder.Print("bluez (fake emit -> D-Bus -> runtime handler)");
}

}  // namespace

int main() {
    std::printf("%zu stamped input reports per path, one every 5 ms\n", kSamples);
    Simulator();
    Bluez();
    return 0;
}
