/*
 * Turns gamepad requests into lines of text and a list of live devices, both guarded by the
 * backend's mutex. Create hands out a device with its own copy of the setup; its events and its
 * destruction report back through Add and Removed. The device keeps a plain reference to the
 * backend, so the backend must outlive it.
 */
#include "output/recording_gamepad_backend.h"

#include <algorithm>

#include "output/gamepad_codes.h"

namespace joycon::webgui {

// Kept out of an anonymous namespace, because the header's friend declaration names this class in
// joycon::webgui and grants it the private Add and Removed.
class RecordedGamepad final : public IGamepadDevice {
public:
    RecordedGamepad(RecordingGamepadBackend& backend, GamepadDeviceSetup setup)
        : backend_(backend), setup_(std::move(setup)) {}
    ~RecordedGamepad() override { backend_.Removed(setup_); }

    void Emit(std::span<const GamepadEvent> events) override {
        for (const GamepadEvent& e : events) {
            if (e.type != pad::kEvKey && e.type != pad::kEvAbs) continue;
            const char* name = e.type == pad::kEvKey ? pad::KeyName(e.code) : pad::AbsName(e.code);
            backend_.Add("Gamepad(" + setup_.name + ", " + name + ", " + std::to_string(e.value) + ")");
        }
    }

private:
    RecordingGamepadBackend& backend_;
    const GamepadDeviceSetup setup_;
};

std::unique_ptr<IGamepadDevice> RecordingGamepadBackend::Create(const GamepadDeviceSetup& setup, std::string& error) {
    // A refusal leaves neither a line nor a device entry.
    if (!unavailable_.empty()) {
        error = unavailable_;
        return nullptr;
    }
    {
        std::lock_guard lock(mutex_);
        lines_.push_back("Create(" + setup.name + ")");
        devices_.push_back(setup);
    }
    return std::make_unique<RecordedGamepad>(*this, setup);
}

void RecordingGamepadBackend::Add(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
}

void RecordingGamepadBackend::Removed(const GamepadDeviceSetup& setup) {
    std::lock_guard lock(mutex_);
    lines_.push_back("Remove(" + setup.name + ")");
    // Erases one match only: with two equal setups live, removing one device leaves one entry.
    const auto it = std::find(devices_.begin(), devices_.end(), setup);
    if (it != devices_.end()) devices_.erase(it);
}

std::vector<std::string> RecordingGamepadBackend::Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::vector<GamepadDeviceSetup> RecordingGamepadBackend::Devices() const {
    std::lock_guard lock(mutex_);
    return devices_;
}

}  // namespace joycon::webgui
