// End-to-end input latency: from the moment a controller's input report is emitted to the moment
// the output backend is called, through the real manager threads, the mapping runtime, the
// repeating sink and (for pointer motion) the pointer-dispatch thread. The simulator path always;
// the BlueZ path against fake_bluetoothd on a private bus. Prints median, p99 and max; no targets
// are checked here.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "common/clock.h"
#include "fake_bluez.h"
#include "mapping/mapper_runtime.h"
#include "output/output_backend.h"
#include "output/repeating_output_sink.h"
#include "runtime/runtime_test_support.h"
#include "transport/controller_characteristics.h"
#include "transport/platform/bluez/bluez_platform.h"
#include "transport/platform/sim/sim_controller.h"
#include "transport/platform/sim/sim_platform.h"

namespace {

using namespace std::chrono_literals;
using namespace joycon;
using transport::JoyConSide;
using webgui::OutputKind;
using webgui::OutputRecord;

constexpr std::size_t kSamples = 500;
constexpr std::uint32_t kButtonR = 0x4000;  // right R: mouse_left in the built-in mapping

// Remembers when the first record of a kind arrived after being armed.
class StampingBackend final : public webgui::IOutputBackend {
public:
    void Send(const OutputRecord& record) override {
        const std::uint64_t now = MonotonicNanoseconds();
        std::lock_guard lock(mutex_);
        if (armed_ && record.kind == kind_ && arrivedNs_ == 0) {
            arrivedNs_ = now;
            arrived_.notify_all();
        }
    }
    std::string Name() const override { return "stamp"; }

    void Arm(OutputKind kind) {
        std::lock_guard lock(mutex_);
        kind_ = kind;
        arrivedNs_ = 0;
        armed_ = true;
    }
    // Nanoseconds at which the armed kind arrived; 0 when it did not within the limit.
    std::uint64_t Wait(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        arrived_.wait_for(lock, limit, [this] { return arrivedNs_ != 0; });
        armed_ = false;
        return arrivedNs_;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    bool armed_ = false;
    OutputKind kind_ = OutputKind::Button;
    std::uint64_t arrivedNs_ = 0;
};

std::vector<std::uint8_t> Report(std::uint32_t buttons, std::int16_t opticalX) {
    webgui::testing::ReportFields fields;
    fields.side = JoyConSide::Right;
    fields.buttons = buttons;
    fields.opticalX = opticalX;
    fields.opticalDistance = 1000;  // near a surface: the optical mouse moves
    fields.accelX = 4096;           // a right controller lying flat
    return webgui::testing::BuildReport(fields);
}

// Emits each report with `emit` and measures until the backend's first call of the kind; when
// `delivered` is given, also from the moment the platform handed the notification over.
struct Measurement {
    std::vector<double> press;
    std::vector<double> motion;
    std::vector<double> deliveredPress;
    std::vector<double> deliveredMotion;
};

Measurement Measure(StampingBackend& backend, const std::function<void(const std::vector<std::uint8_t>&)>& emit,
                    const std::function<std::uint64_t()>& delivered = {}) {
    Measurement m;
    const auto fromDelivery = [&](std::uint64_t at, std::vector<double>& into) {
        const std::uint64_t from = delivered ? delivered() : 0;
        if (from != 0 && at >= from) into.push_back(static_cast<double>(at - from) / 1000.0);
    };
    std::size_t misses = 0;
    std::int16_t optical = 0;
    std::uint32_t buttons = 0;
    for (std::size_t i = 0; i < kSamples; ++i) {
        buttons ^= kButtonR;  // every report changes the button: a press or a release
        backend.Arm(OutputKind::Button);
        std::uint64_t sent = MonotonicNanoseconds();
        emit(Report(buttons, optical));
        if (const std::uint64_t at = backend.Wait(500ms)) {
            m.press.push_back(static_cast<double>(at - sent) / 1000.0);
            fromDelivery(at, m.deliveredPress);
        } else if (++misses > 10) {
            break;  // the path delivers nothing: report what there is
        }
        std::this_thread::sleep_for(3ms);

        optical = static_cast<std::int16_t>(optical + 40);
        backend.Arm(OutputKind::Move);
        sent = MonotonicNanoseconds();
        emit(Report(buttons, optical));
        if (const std::uint64_t at = backend.Wait(500ms)) {
            m.motion.push_back(static_cast<double>(at - sent) / 1000.0);
            fromDelivery(at, m.deliveredMotion);
        } else if (++misses > 10) {
            break;
        }
        std::this_thread::sleep_for(20ms);  // the dispatch thread drains the rest of the motion
    }
    return m;
}

void Simulator() {
    auto scenario = transport::sim::DefaultSimScenario();
    scenario.controllers.erase(scenario.controllers.begin());  // the right one only
    scenario.controllers[0].interval = 3600s;                   // only the reports sent below
    auto platform = transport::sim::MakeSimPlatform(scenario);
    auto backend = std::make_shared<StampingBackend>();
    webgui::MapperRuntime runtime(platform, std::make_shared<webgui::RepeatingOutputSink>(backend), bench::FastSetup());
    runtime.Connect(false);
    if (!bench::WaitFor([&] { return runtime.Snapshot().right.status == webgui::SideStatus::Connected; }, 10s)) {
        std::printf("simulator: no connection\n");
        return;
    }
    auto controller = platform->Controller(0);
    const Measurement m = Measure(
        *backend,
        [&](const std::vector<std::uint8_t>& report) {
            controller->Notify(transport::CharacteristicRole::InputReport, report);
        },
        [&] { return controller->LastDeliveryNs(); });
    // The simulated controller sends from a thread of its own, as a radio would: the first two
    // lines include that hop, the last two start where a real stack would hand the report over.
    bench::PrintLatencies("simulator: button press (emit -> backend)", m.press);
    bench::PrintLatencies("simulator: optical motion (emit -> backend)", m.motion);
    bench::PrintLatencies("simulator: button press (notification -> backend)", m.deliveredPress);
    bench::PrintLatencies("simulator: optical motion (notification -> backend)", m.deliveredMotion);
}

// The same reports handed to the runtime on the calling thread: what the mapping and the sink
// cost without the transport's threads.
void RuntimeAlone() {
    auto backend = std::make_shared<StampingBackend>();
    webgui::MapperRuntime runtime(nullptr, std::make_shared<webgui::RepeatingOutputSink>(backend));
    runtime.HandleEvent(webgui::testing::SideEvent(transport::ControllerEventType::Connected, JoyConSide::Right));
    const Measurement m = Measure(*backend, [&](const std::vector<std::uint8_t>& report) {
        runtime.HandleEvent(webgui::testing::InputEvent(report, JoyConSide::Right));
    });
    bench::PrintLatencies("runtime alone: button press (handler -> backend)", m.press);
    bench::PrintLatencies("runtime alone: optical motion (handler -> backend)", m.motion);
}

void Bluez() {
    testing::FakeBluez fake(testing::FakeConfig({testing::FakeController(JoyConSide::Right, testing::kRightAddress, 0)}));
    auto choice = transport::bluez::ChooseBluetooth("");
    if (choice.backend != "bluez") {
        std::printf("bluez: not usable: %s\n", choice.reason.c_str());
        return;
    }
    auto backend = std::make_shared<StampingBackend>();
    webgui::MapperRuntime runtime(choice.platform, std::make_shared<webgui::RepeatingOutputSink>(backend), bench::FastSetup());
    runtime.Connect(false);
    if (!bench::WaitFor([&] { return runtime.Snapshot().right.status == webgui::SideStatus::Connected; }, 20s)) {
        std::printf("bluez: no connection\n");
        return;
    }
    const std::string input = transport::InputReportUuid().ToString();
    const Measurement m = Measure(*backend, [&](const std::vector<std::uint8_t>& report) {
        fake.Notify(testing::kRightAddress, input, report);
    });
    bench::PrintLatencies("bluez: button press (fake emit -> D-Bus -> backend)", m.press);
    bench::PrintLatencies("bluez: optical motion (fake emit -> D-Bus -> backend)", m.motion);
}

}  // namespace

int main() {
    std::printf("%zu presses and %zu motions per path\n", kSamples, kSamples);
    RuntimeAlone();
    Simulator();
    Bluez();
    return 0;
}
