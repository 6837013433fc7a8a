/*
 * Connects the controllers' events to the keyboard, mouse and gamepad outputs. HandleEvent changes
 * the side's state and feeds the action engine under the state lock; what this produces is queued
 * and leaves through SendPendingOutputs once the lock is free. Pointer motion instead gathers in
 * the sides and is sent by the dispatch thread, while a ticker thread wakes for the engine's timed
 * actions. Work that saves, switches profiles or calls observers is carried out of the locked part
 * and done afterwards, because much of it takes the lock again.
 */
#include "mapping/mapper_runtime.h"

#include <chrono>
#include <span>
#include <utility>

#include "common/clock.h"
#include "config/profiles.h"
#include "mapping/button_actions.h"
#include "mapping/pointer_dispatch.h"
#include "mapping/stick_directions.h"
#include "output/repeating_output_sink.h"
#include "transport/platform/null/null_ble_platform.h"

namespace joycon::webgui {

using transport::ControllerEvent;
using transport::ControllerEventType;
using transport::JoyConSide;

namespace {

constexpr JoyConSide kBothSides[] = {JoyConSide::Left, JoyConSide::Right};

std::int64_t NowNs() { return static_cast<std::int64_t>(joycon::MonotonicNanoseconds()); }

// Gives the manager a platform object to work with even when the caller passes none.
std::shared_ptr<transport::platform::BlePlatform> OrNullPlatform(
    std::shared_ptr<transport::platform::BlePlatform> platform) {
    if (platform) return platform;
    return std::make_shared<transport::platform::NullBlePlatform>();
}

}  // namespace

MapperRuntime::MapperRuntime(std::shared_ptr<transport::platform::BlePlatform> platform,
                             std::shared_ptr<IOutputSink> sink, transport::Timing transportTiming,
                             RuntimeTiming timing)
    : sink_(sink ? std::move(sink) : MakeDiscardingOutputSink()),
      timing_(timing),
      config_(BuiltinDefaultConfig()),
      manager_(OrNullPlatform(std::move(platform)), std::move(transportTiming)) {
    // Compiled before the ticker thread or an event can reach the engine, which works from these
    // bindings.
    Compile();
    dispatchThread_ = std::thread([this] {
        DispatchLoop(PointerDispatchShared{stateMutex_, dispatchSignal_, running_, sides_[0], sides_[1], counters_,
                                           version_, *sink_, timing_.dispatchIdleWait, dispatchSending_,
                                           dispatchSent_});
    });
    // With a clock supplied from outside there is no ticker, since its waits run on real time;
    // timers then advance with reports or through AdvanceTimers.
    if (!timing_.clock) {
        try {
            tickerThread_ = std::thread([this] { TickerLoop(); });
        } catch (...) {
            // The destructor does not run when a constructor throws, and destroying a joinable
            // std::thread ends the process, so the dispatch thread has to be joined here.
            StopDispatch();
            throw;
        }
    }
    // Started last, because events may come in from here on and need everything above in place.
    try {
        manager_.Start([this](const ControllerEvent& event) { HandleEvent(event); });
    } catch (...) {
        StopDispatch();
        throw;
    }
}

MapperRuntime::~MapperRuntime() {
    // Events are cut off first, so that no late report presses something after the release. The
    // threads go last, once the releases have been sent and settled.
    manager_.Stop();
    {
        ChangeLock lock(*this);
        ReleaseBothSides();
    }
    SendPendingOutputs();
    sink_->Settle();
    CloseGamepad();
    StopDispatch();
}

// Ends both worker threads. It can run when the ticker was never started, since threads that are
// not joinable are skipped.
void MapperRuntime::StopDispatch() {
    {
        ChangeLock lock(*this);
        // Cleared under the lock the threads wait with, so a thread about to wait cannot miss the
        // notification below. Motion not yet sent is dropped.
        running_ = false;
        for (auto& side : sides_) {
            side.pendingDx = 0;
            side.pendingDy = 0;
            side.gyroDx = 0;
            side.gyroDy = 0;
        }
    }
    dispatchSignal_.notify_all();
    tickerSignal_.notify_all();
    for (std::thread* thread : {&dispatchThread_, &tickerThread_}) {
        // A thread cannot join itself, so a call from one of the workers leaves that one out.
        if (thread->joinable() && thread->get_id() != std::this_thread::get_id()) thread->join();
    }
}

std::int64_t MapperRuntime::Now() const { return timing_.clock ? timing_.clock() : NowNs(); }

// Holds the state lock except while waiting or running AdvanceTimers. The deadline is read afresh
// after every wake-up, so a spurious or early one does no harm.
void MapperRuntime::TickerLoop() {
    std::unique_lock lock(stateMutex_);
    while (running_) {
        const std::int64_t deadline = engine_.NextDeadline();
        const std::int64_t now = NowNs();
        if (deadline > now) {
            // Tells HandleInput when this thread will wake. If it sleeps until 500 and a report
            // brings a deadline at 200, it is notified; a deadline at 700 needs no call.
            tickerWakeNs_ = deadline;
            if (deadline == kNoDeadline) tickerSignal_.wait(lock);
            else tickerSignal_.wait_for(lock, std::chrono::nanoseconds(deadline - now));
            continue;
        }
        tickerWakeNs_ = kNoDeadline;
        // AdvanceTimers takes this same lock itself and sends outputs after it, so it cannot be
        // called with the lock held.
        lock.unlock();
        AdvanceTimers();
        lock.lock();
    }
}

void MapperRuntime::AdvanceTimers() {
    std::optional<std::string> wanted;
    {
        ChangeLock lock(*this);
        if (outputsClosed_) return;
        engine_.Tick(Now());
        wanted = ProfileSwitching::TakeWanted(engine_, config_);
    }
    SendPendingOutputs();
    // Left until the lock is free, because SwitchProfile takes it again through GetConfig and
    // ApplyConfig.
    if (wanted) SwitchProfile(*wanted);
}

void MapperRuntime::SetProfileSwitcher(ProfileSwitcher switcher) { profiles_.SetSwitcher(std::move(switcher)); }

bool MapperRuntime::SwitchProfile(const std::string& name) {
    // The owner's switcher goes first and its answer is final when it gives one. Otherwise the
    // profile is selected in a copy of the configuration, and a name SelectProfile refuses changes
    // nothing.
    if (const auto switched = profiles_.SwitchThroughOwner(name)) return *switched;
    AppConfig config = GetConfig();
    if (!SelectProfile(config, name)) return false;
    ApplyConfig(config);
    return true;
}

const MouseConfig& MapperRuntime::MouseOf(JoyConSide side) const {
    return side == JoyConSide::Left ? config_.leftMouse : config_.rightMouse;
}

const StickConfig& MapperRuntime::StickOf(JoyConSide side) const {
    return side == JoyConSide::Left ? config_.leftStick : config_.rightStick;
}

PairingConfig& MapperRuntime::PairingOf(JoyConSide side) {
    return side == JoyConSide::Left ? config_.leftPairing : config_.rightPairing;
}

// Lets go of what the side holds and forgets its stick direction with it, so that the next report
// is judged from a neutral stick. Needs the state lock.
void MapperRuntime::ReleaseSide(JoyConSide side) {
    engine_.ReleaseSide(transport::SideIndex(side));
    SideContext& context = Side(side);
    context.fourWayDirection = -1;
    context.eightWaySector = -1;
    context.diagonalMode = false;
}

void MapperRuntime::ReleaseBothSides() {
    // The flag is true just for a profile change in ApplyConfig, where held buttons must be
    // pressed again before they act.
    engine_.ReleaseAll(false);
    for (SideContext& context : sides_) {
        context.fourWayDirection = -1;
        context.eightWaySector = -1;
        context.diagonalMode = false;
    }
}

// Must be called without the state lock: it takes sendMutex_ first and the state lock second, and
// the opposite order could deadlock.
void MapperRuntime::SendPendingOutputs() {
    // Held through the sending as well, so that batches taken by different threads go out in the
    // order they were taken.
    std::lock_guard send(sendMutex_);
    bool pad = false;
    {
        std::lock_guard state(stateMutex_);
        pad = gamepad_.TakeFrames();
        // The queue is moved to sending_, which sendMutex_ guards, so a slow sink does not hold up
        // reports waiting for the state lock.
        if (!pending_.Empty()) pending_.TakeInto(sending_);
    }
    if (!sending_.Empty()) sending_.SendTo(*sink_);
    if (pad) gamepad_.Send();
}

// Clears the side's data but neither its held outputs nor its status; the caller does both first.
// The gamepad frames are rebuilt last so that they show the cleared side.
void MapperRuntime::ResetSide(SideContext& side) {
    side.report = DecodedReport{};
    side.buttonBits = 0;
    side.deviceName.clear();
    side.ResetStream();
    side.controllerAddress = 0;
    gamepad_.UpdateFrames(config_.gamepad, sides_, Now());
}

void MapperRuntime::WaitForPointerSent() {
    std::unique_lock lock(stateMutex_);
    // An empty total is not enough, as motion already taken may still be on its way out;
    // dispatchSending_ covers that. The running_ check keeps a caller from waiting forever after a
    // stop.
    dispatchSent_.wait(lock, [&] {
        return !running_ || (!dispatchSending_ && !PointerMotionWorthSending(sides_[0], sides_[1]));
    });
}

void MapperRuntime::SetObservers(EventObserver events, BatteryObserver battery) {
    eventObserver_ = std::move(events);
    batteryObserver_ = std::move(battery);
}

void MapperRuntime::HandleEvent(const ControllerEvent& event) {
    const JoyConSide side = event.side;
    switch (event.type) {
        case ControllerEventType::Connected: {
            bool pairNeeded = false;
            // Asked before taking the lock: with some platforms it is a round trip to the system.
            const std::uint64_t host = autoPairOnConnect_ ? manager_.LocalAdapterAddress().value_or(0) : 0;
            {
                ChangeLock lock(*this);
                SideContext& context = Side(side);
                // A connection replaced without a Disconnected in between must not leave keys held.
                ReleaseSide(side);
                context.status = SideStatus::Connected;
                context.error.clear();
                context.deviceName = event.deviceName;
                context.ResetStream();
                context.controllerAddress = event.address;
                context.link = event.link;
                // Goes by the controller's address, so it has to follow the assignment above.
                AdoptGyroCalibration(context, config_.gyroCalibrations);
                if (autoPairOnConnect_) {
                    const PairingConfig& pairing = PairingOf(side);
                    // The stored pairing must name both this controller and this adapter. An
                    // unknown adapter address, 0, counts as not bonded, so pairing is requested.
                    const bool bonded = pairing.paired && host != 0 && pairing.controllerAddress == event.address &&
                                        pairing.hostAddress == host;
                    pairNeeded = !bonded;
                }
            }
            // The releases go out before the gamepad is configured; the second send takes whatever
            // was queued since.
            SendPendingOutputs();
            ConfigureGamepad();
            SendPendingOutputs();
            if (pairNeeded) manager_.RequestPair(side);
            break;
        }
        case ControllerEventType::Disconnected: {
            {
                ChangeLock lock(*this);
                ReleaseSide(side);
                SideContext& context = Side(side);
                context.status = SideStatus::Disconnected;
                ResetSide(context);
            }
            SendPendingOutputs();
            ConfigureGamepad();
            SendPendingOutputs();
            break;
        }
        case ControllerEventType::InputReport: {
            const DecodedReport report = DecodeInputReport(std::span<const std::uint8_t>(event.bytes), side);
            // A report too short to decode is dropped here and does not count as a packet.
            if (report.valid) {
                std::optional<std::string> profileWanted;
                std::optional<int> batteryLevel;
                // Brings back whatever must happen outside the lock: a finished calibration, a
                // wanted profile and a changed battery level.
                const auto finished = HandleInput(side, event.link, report, event.bytes, profileWanted, batteryLevel);
                SendPendingOutputs();
                if (profileWanted) SwitchProfile(*profileWanted);
                if (batteryLevel && batteryObserver_) batteryObserver_(side, *batteryLevel);
                if (finished) {
                    // The recorder saves the configuration, so it runs unlocked. gyroSaving, set
                    // in HandleInput, stays true until the result is known.
                    const std::string warning = gyroRecording_.Record(*finished);
                    ChangeLock lock(*this);
                    SideContext& context = Side(side);
                    context.gyroSaving = false;
                    context.gyroSaveWarning = warning;
                }
            }
            break;
        }
        case ControllerEventType::Paired: {
            // Copies taken under the lock let the recorder run without it.
            PairingConfig recorded;
            PairingRecorder recorder;
            {
                ChangeLock lock(*this);
                PairingConfig& pairing = PairingOf(side);
                pairing.paired = true;
                pairing.controllerAddress = event.pairing.controllerAddress;
                pairing.hostAddress = event.pairing.hostAddress;
                pairing.deviceName = FoldToAscii(Side(side).deviceName);
                PushAutoConnectTargets();
                recorded = pairing;
                recorder = pairingRecorder_;
            }
            // Recorded before the waiter hears of it, so that its caller can tell whether it was stored.
            pairWaiters_.Succeeded(side, recorder ? recorder(side, recorded) : std::string());
            break;
        }
        case ControllerEventType::PairingFailed:
            pairWaiters_.Failed(side, event.message);
            break;
        case ControllerEventType::DuplicateSameSide: {
            ChangeLock lock(*this);
            // The growing id tells a repeated notice from the one before it.
            notice_ = Notice{notice_.id + 1, "duplicateSameSide", side, 0, ""};
            break;
        }
        case ControllerEventType::Error: {
            ChangeLock lock(*this);
            SideContext& context = Side(side);
            // An error on a connected side leaves its state alone and reaches just the observer.
            if (context.status != SideStatus::Connected) {
                context.status = SideStatus::Error;
                context.error = event.message;
            }
            break;
        }
    }
    // Called last, when the state already reflects the event. Input reports are left out.
    if (event.type != ControllerEventType::InputReport && eventObserver_) eventObserver_(event);
}

// Takes one decoded report through statistics, gamepad, engine, optical mouse and gyro, in that
// order and under one lock. The result is set when a still calibration finished with this report.
std::optional<FinishedGyroCalibration> MapperRuntime::HandleInput(JoyConSide side, std::uint64_t link,
                                                                               const DecodedReport& report,
                                                                               const std::vector<std::uint8_t>& bytes,
                                                                               std::optional<std::string>& profileWanted,
                                                                               std::optional<int>& batteryLevel) {
    const std::int64_t now = Now();
    ChangeLock lock(*this);
    SideContext& context = Side(side);
    // A disconnect resets the side before the link has gone, and a new link may replace an old
    // one whose last reports are still on their way: neither may count or press anything. The
    // link being set up streams before it is announced; its reports count.
    const bool current = context.status == SideStatus::Connected ? link == context.link : link > context.link;
    // With link 7 on record, a connected side accepts link 7 alone and an unconnected one 8 or
    // higher. This relies on link numbers growing.
    if (!current) return std::nullopt;

    const std::size_t kept = std::min(bytes.size(), kRawBytesKept);
    context.rawBytes.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(kept));
    context.packetCount += 1;
    // Zero means no earlier report, so the first one adds no interval. A gap of 15,000,000 ns adds
    // 15,000 microseconds.
    if (context.lastPacketNs != 0) {
        context.intervalSumUs += static_cast<double>(now - context.lastPacketNs) / 1000.0;
        context.intervalCount += 1;
    }
    context.lastPacketNs = now;
    context.report = report;
    // The old level is read before the update, so the caller hears of a level only when it
    // changes.
    if (const auto before = context.battery.Level(); context.battery.Update(report.batteryVoltageMv) != before) {
        batteryLevel = context.battery.Level();
    }
    context.buttonBits = side == JoyConSide::Left ? report.leftButtons : report.rightButtons;
    // A report arriving between the exit's release and the process end must not press again.
    if (outputsClosed_) return std::nullopt;
    gamepad_.UpdateFrames(config_.gamepad, sides_, now);
    const bool keyboardAndMouse = KeyboardAndMouse();

    // What was due before this report is decided at its own time first, however late the ticker.
    engine_.Tick(now);
    // The engine runs whatever the output: layer and profile actions work with the gamepad alone.
    bool moved = false;
    {
        const std::size_t s = transport::SideIndex(side);
        const auto table = side == JoyConSide::Left ? LeftButtonTable() : RightButtonTable();
        for (std::size_t i = 0; i < table.size(); ++i) {
            // Released buttons are passed on too; that is how the engine learns of a release.
            engine_.SetSource(s, i, (context.buttonBits & table[i].mask) != 0, now);
        }
        const std::array<bool, 4> directions = UpdateStickDirections(context, StickOf(side));
        for (std::size_t d = 0; d < directions.size(); ++d) {
            engine_.SetSource(s, StickSourceIndex(static_cast<StickDirection>(d)), directions[d], now);
        }
        // A second tick at the same time handles what the new sources have made due at once,
        // without waiting for the ticker.
        engine_.Tick(now);
        profileWanted = ProfileSwitching::TakeWanted(engine_, config_);
        if (const std::int64_t next = engine_.NextDeadline(); next < tickerWakeNs_) tickerSignal_.notify_one();
    }
    if (keyboardAndMouse) moved = UpdateOpticalMouse(context, MouseOf(side), counters_, pending_, now);

    const GyroConfig& gyroConfig = GyroOf(side);
    // Runs even with the gyro switched off, so that gravity, rest detection and drift correction
    // stay current; the switch merely decides whether the pointer moves.
    const GyroUpdate gyro = UpdateGyroMouse(context.gyro, gyroConfig, keyboardAndMouse && GyroSwitchedOn(gyroConfig, sides_),
                                            ReadGyroSample(report, bytes), now, context.gyroDx, context.gyroDy);
    if (gyro.moved) {
        context.lastMotionNs = now;
        moved = true;
    }
    if (moved) dispatchSignal_.notify_one();
    // Just a still run sets calibrated; a turn is finished through CalibrateGyro. Without an
    // address there is no key to store the calibration under.
    if (!gyro.calibrated || context.controllerAddress == 0) return std::nullopt;
    // Entered at once, so that a later adoption from config_ does not bring the old calibration
    // back.
    config_.gyroCalibrations[context.controllerAddress] = context.gyro.stored;
    context.gyroSaving = true;
    return FinishedGyroCalibration{context.controllerAddress, context.gyro.stored};
}

const GyroConfig& MapperRuntime::GyroOf(JoyConSide side) const {
    return side == JoyConSide::Left ? config_.leftGyro : config_.rightGyro;
}

// Replaces the calibrations alone, without the release and recompilation that ApplyConfig brings.
void MapperRuntime::SetGyroCalibrations(const AppConfig& config) {
    ChangeLock lock(*this);
    config_.gyroCalibrations = config.gyroCalibrations;
    for (SideContext& side : sides_) AdoptGyroCalibration(side, config_.gyroCalibrations);
}

void MapperRuntime::SetGyroCalibrationRecorder(GyroCalibrationRecorder recorder) {
    gyroRecording_.SetRecorder(std::move(recorder));
}

// Returns the refusal, or an empty string when done. saveWarning is written only when a turn was
// finished and recorded.
std::string MapperRuntime::CalibrateGyro(JoyConSide side, GyroCalibrationKind kind, GyroCalibrationCommand command,
                                         std::string* saveWarning) {
    FinishedGyroCalibration finished;
    {
        ChangeLock lock(*this);
        SideContext& context = Side(side);
        if (context.status != SideStatus::Connected) return "Controller is not connected.";
        GyroCommandOutcome outcome = RunGyroCalibrationCommand(context, kind, command);
        // Covers refusals as well as a start or cancel that succeeded, for which the refusal is
        // empty.
        if (!outcome.finished) return outcome.refusal;
        finished = *outcome.finished;
        config_.gyroCalibrations[finished.address] = finished.calibration;
    }
    const std::string warning = gyroRecording_.Record(finished);
    if (saveWarning) *saveWarning = warning;
    return {};
}

AppConfig MapperRuntime::GetConfig() const {
    std::lock_guard lock(stateMutex_);
    return config_;
}

// Outputs are released while the old bindings are still in force; only then are the configuration
// and bindings replaced.
void MapperRuntime::ApplyConfig(const AppConfig& config) {
    {
        ChangeLock lock(*this);
        if (config.profiles.active != config_.profiles.active) {
            // What is held when the profile changes does nothing until pressed again, so that a
            // button that switches profiles does not act again in the next one.
            engine_.ReleaseAll(true);
        } else {
            ReleaseBothSides();
        }
        config_ = config;
        engine_.SetKeyboardAndMouse(KeyboardAndMouse());
        // Clamps the runtime's own copy before it is compiled, so GetConfig may return other stick
        // values than were passed in.
        ClampStickConfig(config_.leftStick);
        ClampStickConfig(config_.rightStick);
        Compile();
        PushAutoConnectTargets();
        for (SideContext& side : sides_) AdoptGyroCalibration(side, config_.gyroCalibrations);
    }
    SendPendingOutputs();
    ConfigureGamepad();
    SendPendingOutputs();
}

// The engine keeps a pointer to bindings_, which is overwritten in place, so it has to be reset
// after each compilation. Whatever is held must be released beforehand.
void MapperRuntime::Compile() {
    for (const JoyConSide side : kBothSides) compiled_[transport::SideIndex(side)] = CompileSide(config_, side);
    bindings_ = CompileBindings(config_, compiled_);
    engine_.Reset(&bindings_);
}

void MapperRuntime::RaiseNotice(const std::string& code, std::uint16_t port, const std::string& reason) {
    ChangeLock lock(*this);
    // These notices concern no side; Left just fills the field.
    notice_ = Notice{notice_.id + 1, code, transport::JoyConSide::Left, port, reason};
}

std::uint64_t MapperRuntime::HostAddress() const { return manager_.LocalAdapterAddress().value_or(0); }

RuntimeSnapshot MapperRuntime::Snapshot() const {
    // Asked before locking, as it can be a round trip to the system.
    const std::uint64_t host = manager_.LocalAdapterAddress().value_or(0);
    std::lock_guard lock(stateMutex_);
    RuntimeSnapshot snapshot;
    snapshot.config = config_;
    snapshot.left = SideStateOf(sides_[0]);
    snapshot.right = SideStateOf(sides_[1]);
    snapshot.mouseStats = MouseStatsOf(counters_);
    snapshot.hostAddress = host;
    snapshot.notice = notice_;
    // A negative number means no layer is active, and the name then keeps its default.
    if (const int layer = engine_.ActiveLayer(); layer >= 0) snapshot.layer = bindings_.layerNames[static_cast<std::size_t>(layer)];
    return snapshot;
}

// Outputs stay open, so later reports can press again, unlike after CloseOutputs.
void MapperRuntime::ReleaseAllOutputs() {
    {
        ChangeLock lock(*this);
        ReleaseBothSides();
    }
    SendPendingOutputs();
}

void MapperRuntime::CloseOutputs() {
    {
        ChangeLock lock(*this);
        // Set under the same lock as the release, so no report can press anything between the two.
        outputsClosed_ = true;
        ReleaseBothSides();
    }
    SendPendingOutputs();
    // The process may end right after this returns.
    sink_->Settle();
    CloseGamepad();
}

}  // namespace joycon::webgui
