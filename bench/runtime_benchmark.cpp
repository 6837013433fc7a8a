// Pushes input reports of both controllers through MapperRuntime with a recording sink and reports
// the time and the heap allocations per report once every source name has been seen.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/config_json.h"
#include "mapping/mapper_runtime.h"
#include "output/recording_output_sink.h"
#include "runtime/runtime_test_support.h"
#include "transport/platform/null/null_ble_platform.h"

namespace {

std::atomic<std::uint64_t> g_allocations{0};

}  // namespace

// Every heap allocation of the program is counted.
void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using joycon::transport::ControllerEvent;
using joycon::transport::JoyConSide;
using joycon::webgui::MapperRuntime;
using joycon::webgui::RecordingOutputSink;
using joycon::webgui::testing::BuildReport;
using joycon::webgui::testing::InputEvent;
using joycon::webgui::testing::ReportFields;

enum class Load { Idle, Active, Gyro, Triggers };

// One cycle of reports alternating between the sides. Active: buttons go down and up, the stick
// sweeps through every direction, the optical sensor moves, so that nearly every report produces
// output. Gyro: the same with both controllers turning and aiming, with smoothing, tightening and
// the speed curve on. Triggers: the active cycle under tap/hold, double-tap, chord, combination,
// turbo, macro and layer bindings. Idle: every report is the same resting controller.
// Reports count only from a connected controller.
void ConnectBoth(MapperRuntime& runtime) {
    for (const JoyConSide side : {JoyConSide::Left, JoyConSide::Right}) {
        ControllerEvent connected;
        connected.type = joycon::transport::ControllerEventType::Connected;
        connected.side = side;
        runtime.HandleEvent(connected);
    }
}

std::vector<ControllerEvent> Cycle(Load load) {
    const bool active = load != Load::Idle;
    std::vector<ControllerEvent> events;
    constexpr int kSteps = 64;
    for (int i = 0; i < kSteps; ++i) {
        for (const JoyConSide side : {JoyConSide::Left, JoyConSide::Right}) {
            ReportFields f;
            f.side = side;
            f.opticalDistance = 100;
            f.accelX = side == JoyConSide::Left ? -4000 : 4000;
            if (active) {
                f.buttons = (i / 4) % 2 ? (side == JoyConSide::Left ? 0x20C3u : 0xFF56u) : 0u;
                const double angle = i * 2 * 3.14159265358979 / 16;
                f.stickRawX = static_cast<std::uint16_t>(2048 + 1500 * std::cos(angle));
                f.stickRawY = static_cast<std::uint16_t>(2048 + 1500 * std::sin(angle));
                f.opticalX = static_cast<std::int16_t>(i * 7);
                f.opticalY = static_cast<std::int16_t>(i * 3);
            }
            if (load == Load::Gyro) {
                f.gyroX = static_cast<std::int16_t>(800 * std::sin(i * 0.3));
                f.gyroZ = static_cast<std::int16_t>(1500 * std::cos(i * 0.2));
                f.motionStamp = static_cast<std::uint16_t>(i * 150);
            }
            events.push_back(InputEvent(BuildReport(f), side));
        }
    }
    return events;
}

joycon::webgui::AppConfig TriggerConfig(joycon::webgui::AppConfig config) {
    joycon::webgui::AppConfigFromJson(nlohmann::json::parse(R"({
      "bindings": {
        "right": {
          "A": {"hold": "key_custom:H", "holdMs": 60},
          "B": {"doubleTap": "key_custom:D", "doubleTapMs": 60},
          "X": {"press": {"combo": ["key_ctrl", "key_shift", "key_custom:Z"]}},
          "Y": {"press": {"id": "key_custom:T", "turbo": 20}},
          "SL": {"press": {"layer": "Fn", "mode": "hold"}}},
        "left": {"Up": {"press": {"macro": [{"tap": "key_custom:M"}, {"waitMs": 5}, {"tap": "key_custom:N"}]}}},
        "chords": [{"sources": ["R:ZR", "L:ZL"], "windowMs": 30, "action": "key_custom:C"}],
        "layers": [{"name": "Fn", "right": {"A": "key_custom:F1", "B": {"hold": "key_custom:F2"}}}]}})"),
                                      config);
    return config;
}

void RunReports(benchmark::State& state, Load load) {
    auto sink = std::make_shared<RecordingOutputSink>();
    sink->Reserve(1 << 14);  // room for a cycle's calls however many moves the dispatch thread adds
    MapperRuntime runtime(std::make_shared<joycon::transport::platform::NullBlePlatform>(), sink);
    if (load == Load::Gyro) {
        joycon::webgui::AppConfig config = runtime.GetConfig();
        for (auto* gyro : {&config.leftGyro, &config.rightGyro}) {
            gyro->enabled = true;
            gyro->smoothing = 60;
            gyro->tightening = 5;
            gyro->minSpeed = 10;
            gyro->maxSpeed = 200;
            gyro->minSensitivity = 4;
            gyro->maxSensitivity = 12;
        }
        runtime.ApplyConfig(config);
    }
    if (load == Load::Triggers) runtime.ApplyConfig(TriggerConfig(runtime.GetConfig()));
    const std::vector<ControllerEvent> events = Cycle(load == Load::Triggers ? Load::Active : load);
    ConnectBoth(runtime);

    // Warm-up: every source name is seen.
    for (int round = 0; round < 4; ++round) {
        sink->Clear();
        for (const auto& event : events) runtime.HandleEvent(event);
    }

    std::size_t next = events.size();  // the first report starts a cycle with an empty recording
    std::uint64_t reports = 0;
    const std::uint64_t before = g_allocations.load();
    for (auto _ : state) {
        if (next == events.size()) {
            next = 0;
            sink->Clear();  // keeps its capacity
        }
        runtime.HandleEvent(events[next++]);
        ++reports;
    }
    const std::uint64_t allocations = g_allocations.load() - before;
    state.counters["allocations"] = static_cast<double>(allocations);
    state.counters["allocs_per_report"] = static_cast<double>(allocations) / static_cast<double>(reports);
    state.counters["reports_per_s"] = benchmark::Counter(static_cast<double>(reports), benchmark::Counter::kIsRate);
}

void BM_ActiveReports(benchmark::State& state) { RunReports(state, Load::Active); }
void BM_GyroReports(benchmark::State& state) { RunReports(state, Load::Gyro); }
void BM_IdleReports(benchmark::State& state) { RunReports(state, Load::Idle); }
void BM_TriggerReports(benchmark::State& state) { RunReports(state, Load::Triggers); }

// One switch between two profiles with bindings: everything released, the next one compiled.
void BM_ProfileSwitch(benchmark::State& state) {
    auto sink = std::make_shared<RecordingOutputSink>();
    MapperRuntime runtime(std::make_shared<joycon::transport::platform::NullBlePlatform>(), sink);
    joycon::webgui::AppConfig config = TriggerConfig(runtime.GetConfig());
    joycon::webgui::AppConfigFromJson(nlohmann::json::parse(R"({"profiles": {"list": [{"name": "Default"}, {"name": "Game"}]}})"),
                                      config);
    runtime.ApplyConfig(config);
    const std::vector<ControllerEvent> events = Cycle(Load::Active);
    ConnectBoth(runtime);
    bool game = false;
    for (auto _ : state) {
        state.PauseTiming();
        sink->Clear();
        for (std::size_t i = 0; i < 8; ++i) runtime.HandleEvent(events[i]);  // something held
        state.ResumeTiming();
        game = !game;
        runtime.SwitchProfile(game ? "Game" : "Default");
    }
}

BENCHMARK(BM_ActiveReports);
BENCHMARK(BM_GyroReports);
BENCHMARK(BM_IdleReports);
BENCHMARK(BM_TriggerReports);
BENCHMARK(BM_ProfileSwitch);

}  // namespace

BENCHMARK_MAIN();
