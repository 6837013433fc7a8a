/*
 * Keeps a set of virtual devices in step with the configuration and the connected controllers, and
 * writes them only the differences between frames. Configure decides which devices exist and Send
 * feeds them; both, like Close, hold mutex_, which the Locked helpers expect to be held already.
 * Setups, feeds, devices and the frames' entries share one index. What was last written is kept
 * apart from what was last asked for, so a device made late can catch up.
 */
#include "mapping/gamepad_output.h"

#include <thread>

#include "output/gamepad_codes.h"

namespace joycon::webgui {
namespace {

// Which controllers feed each device of PadDeviceSetups, in its order: the gamepad(s), then the
// left and right motion devices.
std::vector<std::array<bool, 2>> PadDeviceFeeds(const GamepadConfig& config) {
    if (config.layout == GamepadLayout::Pair) return {{true, true}, {true, false}, {false, true}};
    return {{true, false}, {false, true}, {true, false}, {false, true}};
}

}  // namespace

GamepadOutput::GamepadOutput(std::shared_ptr<IGamepadBackend> backend, std::chrono::milliseconds readersGrace)
    : backend_(std::move(backend)), readersGrace_(readersGrace) {
    // Room for 128 events; one device needs at most 34 per frame: 32 slots, a timestamp and the
    // closing sync.
    events_.reserve(4 * kMaxPadSlots);
    sent_ = NeutralPadFrames();
    latest_ = sent_;
}

GamepadOutput::~GamepadOutput() { Close(); }

std::string GamepadOutput::Configure(const GamepadConfig& config, const std::array<bool, 2>& connected) {
    std::lock_guard lock(mutex_);
    if (closed_ || !config.Gamepad()) {
        // Removal comes before setups_ is cleared, because releasing the keys reads their codes
        // from it.
        RemoveAllLocked();
        setups_.clear();
        return {};
    }
    if (!backend_) {
        RemoveAllLocked();
        setups_.clear();
        return "This system has no virtual gamepad";
    }
    if (std::string reason = backend_->UnavailableReason(); !reason.empty()) {
        RemoveAllLocked();
        setups_.clear();
        return reason;
    }
    std::vector<GamepadDeviceSetup> wanted = PadDeviceSetups(config);
    if (wanted != setups_) {
        // The old devices are released while setups_ still describes them; with the new layout in
        // place, the releases would carry the wrong codes.
        RemoveAllLocked();
        setups_ = std::move(wanted);
        feeds_ = PadDeviceFeeds(config);
        // Keeps both lists equally long for the loops below; a device without a feed entry would
        // count as fed by either side.
        feeds_.resize(setups_.size(), {true, true});
        devices_.resize(setups_.size());
    }
    std::vector<std::size_t> unfed;
    for (std::size_t d = 0; d < setups_.size(); ++d) {
        // With a pair layout and only the left controller connected, the gamepad and the left
        // motion device are fed and the right motion device is not.
        const bool fed = (feeds_[d][0] && connected[0]) || (feeds_[d][1] && connected[1]);
        if (!fed && devices_[d]) unfed.push_back(d);
    }
    RetireLocked(unfed);
    std::string failure;
    bool made = false;
    for (std::size_t d = 0; d < setups_.size(); ++d) {
        const bool fed = (feeds_[d][0] && connected[0]) || (feeds_[d][1] && connected[1]);
        if (!fed) continue;
        if (devices_[d]) continue;
        std::string error;
        devices_[d] = backend_->Create(setups_[d], error);
        if (!devices_[d] && failure.empty()) failure = setups_[d].name + ": " + error;
        made = made || devices_[d] != nullptr;
    }
    if (!failure.empty()) {
        // Half a gamepad would confuse a game more than none; the next change tries again.
        RemoveAllLocked();
        return failure;
    }
    // A new device's entry in sent_ is neutral, so this writes just the buttons and axes that are
    // off neutral in the latest frame, such as a button already held.
    if (made) SendLocked(latest_);
    return {};
}

void GamepadOutput::Send(const PadFrames& frames) {
    std::lock_guard lock(mutex_);
    // Stored even when no device exists, so that Configure can bring a later one up to date.
    latest_ = frames;
    SendLocked(frames);
}

void GamepadOutput::SendLocked(const PadFrames& frames) {
    for (std::size_t d = 0; d < devices_.size() && d < kMaxPadDevices; ++d) {
        if (!devices_[d]) continue;
        const GamepadDeviceSetup& setup = setups_[d];
        const PadValues& next = frames.devices[d];
        PadValues& last = sent_.devices[d];
        events_.clear();
        const std::size_t keys = setup.keys.size();
        for (std::size_t i = 0; i < keys && i < kMaxPadSlots; ++i) {
            if (next.values[i] != last.values[i]) events_.push_back({pad::kEvKey, setup.keys[i], next.values[i]});
        }
        for (std::size_t a = 0; a < setup.axes.size() && keys + a < kMaxPadSlots; ++a) {
            const std::size_t i = keys + a;
            if (next.values[i] != last.values[i]) events_.push_back({pad::kEvAbs, setup.axes[a].code, next.values[i]});
        }
        if (events_.empty()) continue;
        if (setup.accelerometer) {
            // Keeps the low 31 bits so the value stays non-negative; the microsecond count
            // therefore wraps to 0 after about 36 minutes.
            events_.push_back({pad::kEvMsc, pad::kMscTimestamp, static_cast<std::int32_t>(next.timestampUs & 0x7FFFFFFF)});
        }
        // Readers treat the events up to this sync as one simultaneous change.
        events_.push_back({pad::kEvSyn, pad::kSynReport, 0});
        devices_[d]->Emit(events_);
        last = next;
    }
}

void GamepadOutput::RetireLocked(const std::vector<std::size_t>& devices) {
    // Starting from what was sent makes the devices that stay compare equal, so they get no
    // events.
    PadFrames neutral = sent_;
    bool released = false;
    for (const std::size_t d : devices) {
        if (d >= devices_.size() || !devices_[d]) continue;
        // Checked before SendLocked, which overwrites sent_ with the neutral values.
        released = released || !(sent_.devices[d] == NeutralPadFrames().devices[d]);
        neutral.devices[d] = NeutralPadFrames().devices[d];
    }
    SendLocked(neutral);
    // mutex_ stays held during the wait, so no Send can press a key again on a device about to go.
    if (released && readersGrace_.count() > 0) std::this_thread::sleep_for(readersGrace_);
    for (const std::size_t d : devices) {
        if (d < devices_.size()) devices_[d].reset();
    }
}

void GamepadOutput::RemoveAllLocked() {
    std::vector<std::size_t> all;
    for (std::size_t d = 0; d < devices_.size(); ++d) {
        if (devices_[d]) all.push_back(d);
    }
    RetireLocked(all);
    devices_.clear();
    devices_.resize(setups_.size());
    sent_ = NeutralPadFrames();
}

void GamepadOutput::Close() {
    std::lock_guard lock(mutex_);
    // Nothing resets this. When the destructor closes a second time, no devices are left, so it
    // neither sends nor waits.
    closed_ = true;
    RemoveAllLocked();
    setups_.clear();
    devices_.clear();
}

}  // namespace joycon::webgui
