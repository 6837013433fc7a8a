/*
 * Computes pad frames under one lock and sends them under another. UpdateFrames fills frames_ and
 * marks it dirty, TakeFrames copies it to sending_ while both locks are held, and Send passes on
 * that copy, so sending never reads frames_.
 */
#include "mapping/runtime_gamepad.h"

#include <utility>

namespace joycon::webgui {

void RuntimeGamepad::SetBackend(std::shared_ptr<IGamepadBackend> backend) {
    if (output_) output_->Close();
    output_ = backend ? std::make_unique<GamepadOutput>(std::move(backend)) : nullptr;
}

std::string RuntimeGamepad::Configure(const GamepadConfig& config, const std::array<bool, 2>& connected) {
    return output_ ? output_->Configure(config, connected) : std::string();
}

void RuntimeGamepad::Close() {
    if (output_) output_->Close();
}

bool RuntimeGamepad::Decide(OutputMode output, std::string error) {
    // A profile that asks for the gamepad alone where none can be had would send nothing at all.
    const bool fallback = output == OutputMode::Gamepad && (!output_ || !error.empty());
    error_ = std::move(error);
    // The exchange stores the new value and yields the old one, so the result is true only on a
    // change, not while the fallback merely persists.
    return std::exchange(fallback_, fallback) != fallback;
}

void RuntimeGamepad::UpdateFrames(const GamepadConfig& config, const std::array<SideContext, 2>& sides,
                                  std::int64_t now) {
    if (!config.Gamepad()) return;
    PadInputs inputs;
    for (std::size_t s = 0; s < 2; ++s) {
        inputs.reports[s] = &sides[s].report;
        inputs.connected[s] = sides[s].status == SideStatus::Connected;
        inputs.gyroCountsPerDps[s] = sides[s].gyro.countsPerDps;
    }
    inputs.nowUs = now / 1000;
    ComputePadFrames(config, inputs, frames_);
    dirty_ = true;
}

bool RuntimeGamepad::TakeFrames() {
    if (!dirty_) return false;
    sending_ = frames_;
    // Cleared even when there is no output, so such frames are dropped rather than kept for a
    // later backend.
    dirty_ = false;
    return output_ != nullptr;
}

void RuntimeGamepad::Send() {
    if (output_) output_->Send(sending_);
}

}  // namespace joycon::webgui
