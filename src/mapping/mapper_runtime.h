#pragma once
// The centre of the system: owns the configuration in force, one live record per controller side,
// the output sink, the controller manager and the pointer-dispatch thread, and turns the
// manager's events into keyboard and mouse output.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "config/app_config.h"
#include "mapping/binding_engine.h"
#include "mapping/compiled_bindings.h"
#include "mapping/compiled_mapping.h"
#include "mapping/gyro_calibration_wiring.h"
#include "mapping/optical_mouse.h"
#include "mapping/pair_waiters.h"
#include "mapping/profile_switching.h"
#include "mapping/runtime_gamepad.h"
#include "mapping/runtime_snapshot.h"
#include "mapping/side_context.h"
#include "output/output_batch.h"
#include "output/output_sink.h"
#include "transport/controller_events.h"
#include "transport/controller_manager.h"
#include "transport/platform/ble_platform.h"
#include "transport/timing.h"

namespace joycon::webgui {

// The runtime's own waits; tests shorten them.
struct RuntimeTiming {
    std::chrono::milliseconds pairWait{20000};         // how long a Pair request waits for its outcome
    std::chrono::milliseconds dispatchIdleWait{2000};  // how long motion below a unit waits for more
    std::function<std::int64_t()> clock;               // nanoseconds a report is taken in at; empty: the monotonic clock
};

class MapperRuntime {
public:
    // Records a new pairing where the configuration is kept; returns the save error, or nothing.
    using PairingRecorder = std::function<std::string(transport::JoyConSide, const PairingConfig&)>;
    // Records a controller's new gyro calibration where the configuration is kept; returns the
    // save error, or nothing.
    using GyroCalibrationRecorder = GyroCalibrationRecording::Recorder;

    // Starts on the built-in defaults. A null platform means no Bluetooth at all; a null sink
    // means output is discarded. Throws when the dispatch thread cannot be started or the
    // platform's advertisement watcher fails.
    MapperRuntime(std::shared_ptr<transport::platform::BlePlatform> platform, std::shared_ptr<IOutputSink> sink,
                  transport::Timing transportTiming = {}, RuntimeTiming timing = {});
    // Stops the manager, releases every held output, ends the dispatch thread.
    ~MapperRuntime();

    MapperRuntime(const MapperRuntime&) = delete;
    MapperRuntime& operator=(const MapperRuntime&) = delete;

    AppConfig GetConfig() const;
    // Releases everything held under the old mapping, then puts the new one in force (stick
    // settings clamped into range).
    void ApplyConfig(const AppConfig& config);
    // Lets both sides take the next controller that advertises; optionally pairs it on connect.
    void Connect(bool pairOnConnect);
    void DisconnectSide(transport::JoyConSide side);
    // Bonds the connected controller of a side to this machine and waits for the outcome (at most
    // RuntimeTiming::pairWait). On failure, error holds an English sentence; on success, saveWarning (when
    // given) receives the recorder's save error, empty when the pairing was stored.
    bool Pair(transport::JoyConSide side, std::string& error, std::string* saveWarning = nullptr);
    void SetAutoConnect(bool enabled);
    // Takes the pairings of both sides from config (auto-connect targets follow); held outputs stay.
    void SetPairings(const AppConfig& config);
    // Receives each successful pairing, so that the owner of the configuration records and saves it.
    void SetPairingRecorder(PairingRecorder recorder);
    // Takes the stored gyro calibrations from config; a connected controller whose calibration
    // changed starts using it.
    void SetGyroCalibrations(const AppConfig& config);
    void SetGyroCalibrationRecorder(GyroCalibrationRecorder recorder);
    // Switches the active profile where the configuration is kept, which then applies it here;
    // returns false when no profile has that name. Without one the runtime switches by itself.
    using ProfileSwitcher = ProfileSwitching::Switcher;
    void SetProfileSwitcher(ProfileSwitcher switcher);
    // Told, on the transport's thread and without the runtime's locks, of each connection event
    // (everything but input reports) once the runtime has handled it, and of each change of a
    // connected side's battery level. Set before events flow.
    using EventObserver = std::function<void(const transport::ControllerEvent&)>;
    using BatteryObserver = std::function<void(transport::JoyConSide side, int level)>;
    void SetObservers(EventObserver events, BatteryObserver battery);
    // Makes the named profile active (through the switcher when there is one); false when no
    // profile has that name.
    bool SwitchProfile(const std::string& name);
    // Where virtual gamepads are made; without one (Windows) the gamepad output makes nothing.
    // Devices follow the configuration in force from then on.
    void SetGamepadBackend(std::shared_ptr<IGamepadBackend> backend);
    // Why the last configuration's gamepad devices could not be made; empty when they were.
    std::string GamepadError() const;
    // Whether keyboard and mouse stand in for a gamepad the configuration asks for alone and this
    // system cannot make now.
    bool GamepadFallback() const;
    // Decides what waits for a time (holds, double taps, chords, turbo, macro steps) at the
    // runtime's clock. A thread does this on its own unless RuntimeTiming::clock is given.
    void AdvanceTimers();
    // Starts, finishes (a turn) or cancels a calibration of the side's connected controller.
    // Returns an English sentence when refused; saveWarning (when given) receives the recorder's
    // save error of a finished turn.
    std::string CalibrateGyro(transport::JoyConSide side, GyroCalibrationKind kind, GyroCalibrationCommand command,
                              std::string* saveWarning = nullptr);
    RuntimeSnapshot Snapshot() const;
    // Moves on whenever anything a snapshot shows may have changed (the adapter address aside), so
    // that a document built from one can be reused while it stays the same.
    std::uint64_t StateVersion() const { return version_.load(); }
    // This machine's adapter address as a snapshot shows it; 0 when there is none.
    std::uint64_t HostAddress() const;
    // Raises a notice for the page that is not about a controller (the side stays Left).
    void RaiseNotice(const std::string& code, std::uint16_t port, const std::string& reason);

    // Releases every held key and button of both sides. For exits that skip destruction; cheap,
    // callable from any thread.
    void ReleaseAllOutputs();
    // ReleaseAllOutputs for an exit: reports handled afterwards press nothing, so that none
    // arriving before the process has ended presses a key again.
    void CloseOutputs();

    // Returns once the pointer motion taken in so far has reached the sink, all but less than half
    // a unit (which waits for more). For replays that measure what reports moved.
    void WaitForPointerSent();

    // The manager's subscriber. Public so that recorded events can be replayed into a runtime
    // (tests, benchmark); events must not be handed in concurrently with the manager's own.
    void HandleEvent(const transport::ControllerEvent& event);

private:
    // The state lock, taken for a change: the state version moves on before it is released.
    class ChangeLock {
    public:
        explicit ChangeLock(MapperRuntime& runtime) : runtime_(runtime), lock_(runtime.stateMutex_) {}
        ~ChangeLock() { runtime_.version_.fetch_add(1); }
        ChangeLock(const ChangeLock&) = delete;
        ChangeLock& operator=(const ChangeLock&) = delete;

    private:
        MapperRuntime& runtime_;
        std::lock_guard<std::mutex> lock_;
    };

    SideContext& Side(transport::JoyConSide side) { return sides_[transport::SideIndex(side)]; }
    const MouseConfig& MouseOf(transport::JoyConSide side) const;
    const StickConfig& StickOf(transport::JoyConSide side) const;
    const GyroConfig& GyroOf(transport::JoyConSide side) const;
    PairingConfig& PairingOf(transport::JoyConSide side);

    // Returns the calibration a still run has just finished, for the caller to store.
    std::optional<FinishedGyroCalibration> HandleInput(transport::JoyConSide side, std::uint64_t link,
                                                       const DecodedReport& report,
                                                       const std::vector<std::uint8_t>& bytes,
                                                       std::optional<std::string>& profileWanted,
                                                       std::optional<int>& batteryLevel);
    void TickerLoop();
    std::int64_t Now() const;
    // The following run with the state lock held.
    void ReleaseSide(transport::JoyConSide side);
    void ReleaseBothSides();
    void Compile();
    // Sends what the steps above decided, in order, without the state lock; called after it is
    // released by every operation that can produce output.
    void SendPendingOutputs();
    void ResetSide(SideContext& side);
    // Makes the gamepad devices the configuration and the connected controllers call for, and
    // decides whether keyboard and mouse stand in for a gamepad that cannot be had.
    void ConfigureGamepad();
    // State lock held: whether keys, buttons and the pointer are sent.
    bool KeyboardAndMouse() const { return config_.gamepad.KeyboardAndMouse() || gamepad_.Fallback(); }
    void CloseGamepad();
    void PushAutoConnectTargets();
    void StopDispatch();

    EventObserver eventObserver_;
    BatteryObserver batteryObserver_;
    std::mutex sendMutex_;  // taken before stateMutex_, never under it
    OutputBatch sending_;   // guarded by sendMutex_
    mutable std::mutex stateMutex_;
    OutputBatch pending_;   // outputs decided under stateMutex_, not sent yet
    std::array<CompiledSide, 2> compiled_;
    const std::shared_ptr<IOutputSink> sink_;
    const RuntimeTiming timing_;
    AppConfig config_;
    std::array<SideContext, 2> sides_{SideContext{transport::JoyConSide::Left}, SideContext{transport::JoyConSide::Right}};
    CompiledBindings bindings_;
    BindingEngine engine_{sides_, pending_};
    std::condition_variable tickerSignal_;
    std::int64_t tickerWakeNs_ = kNoDeadline;  // when the ticker thread wakes next
    std::thread tickerThread_;
    ProfileSwitching profiles_;
    RuntimeGamepad gamepad_;  // parts under the state lock, parts under the send lock
    MouseCounters counters_;
    std::atomic<std::uint64_t> version_{0};
    std::condition_variable dispatchSignal_;
    bool running_ = true;
    bool dispatchSending_ = false;
    std::condition_variable dispatchSent_;
    bool outputsClosed_ = false;  // set by CloseOutputs
    std::thread dispatchThread_;

    PairWaiters pairWaiters_;

    Notice notice_;
    std::atomic<bool> autoPairOnConnect_{false};
    PairingRecorder pairingRecorder_;
    GyroCalibrationRecording gyroRecording_;

    transport::ControllerManager manager_;
};

}  // namespace joycon::webgui
