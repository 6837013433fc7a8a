// The runtime's gamepad wiring: devices follow the configuration and the connected controllers,
// and keyboard and mouse stand in where a gamepad alone is asked for and cannot be had.
#include "mapping/mapper_runtime.h"

#include <utility>

namespace joycon::webgui {

void MapperRuntime::SetGamepadBackend(std::shared_ptr<IGamepadBackend> backend) {
    {
        std::lock_guard send(sendMutex_);
        gamepad_.SetBackend(std::move(backend));
    }
    ConfigureGamepad();
    SendPendingOutputs();
}

void MapperRuntime::ConfigureGamepad() {
    std::lock_guard send(sendMutex_);
    GamepadConfig config;
    std::array<bool, 2> connected{};
    {
        std::lock_guard state(stateMutex_);
        config = config_.gamepad;
        for (std::size_t s = 0; s < 2; ++s) connected[s] = sides_[s].status == SideStatus::Connected;
    }
    std::string error = gamepad_.Configure(config, connected);
    {
        ChangeLock lock(*this);
        if (gamepad_.Decide(config.output, std::move(error))) engine_.ReleaseAll(true);
        engine_.SetKeyboardAndMouse(KeyboardAndMouse());
        gamepad_.UpdateFrames(config_.gamepad, sides_, Now());
    }
}

std::string MapperRuntime::GamepadError() const {
    std::lock_guard lock(stateMutex_);
    return gamepad_.Error();
}

bool MapperRuntime::GamepadFallback() const {
    std::lock_guard lock(stateMutex_);
    return gamepad_.Fallback();
}

void MapperRuntime::CloseGamepad() {
    std::lock_guard send(sendMutex_);
    gamepad_.Close();
}

}  // namespace joycon::webgui
