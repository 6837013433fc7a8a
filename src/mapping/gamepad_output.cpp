#include "mapping/gamepad_output.h"

#include "output/gamepad_codes.h"

namespace joycon::webgui {

GamepadOutput::GamepadOutput(std::shared_ptr<IGamepadBackend> backend) : backend_(std::move(backend)) {
    events_.reserve(4 * kMaxPadSlots);
}

GamepadOutput::~GamepadOutput() { Close(); }

std::string GamepadOutput::Configure(const GamepadConfig& config) {
    std::vector<GamepadDeviceSetup> wanted = backend_ ? PadDeviceSetups(config) : std::vector<GamepadDeviceSetup>{};
    std::lock_guard lock(mutex_);
    if (wanted == setups_) return {};
    SendLocked(NeutralPadFrames());
    devices_.clear();
    setups_.clear();
    sent_ = NeutralPadFrames();
    std::string failure;
    for (const GamepadDeviceSetup& setup : wanted) {
        std::string error;
        auto device = backend_->Create(setup, error);
        if (!device) {
            if (failure.empty()) failure = setup.name + ": " + error;
            continue;
        }
        devices_.push_back(std::move(device));
        setups_.push_back(setup);
    }
    if (devices_.size() != wanted.size()) {
        // Half a gamepad would confuse a game more than none.
        devices_.clear();
        setups_.clear();
    }
    return failure;
}

void GamepadOutput::Send(const PadFrames& frames) {
    std::lock_guard lock(mutex_);
    SendLocked(frames);
}

void GamepadOutput::SendLocked(const PadFrames& frames) {
    for (std::size_t d = 0; d < devices_.size() && d < kMaxPadDevices; ++d) {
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
            events_.push_back({pad::kEvMsc, pad::kMscTimestamp, static_cast<std::int32_t>(next.timestampUs & 0x7FFFFFFF)});
        }
        events_.push_back({pad::kEvSyn, pad::kSynReport, 0});
        devices_[d]->Emit(events_);
        last = next;
    }
}

void GamepadOutput::Close() {
    std::lock_guard lock(mutex_);
    SendLocked(NeutralPadFrames());
    devices_.clear();
    setups_.clear();
    sent_ = NeutralPadFrames();
}

}  // namespace joycon::webgui
