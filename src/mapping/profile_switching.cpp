/*
 * Passes a wanted profile name to the owner's callback, and turns the engine's pending request
 * into such a name. The mutex guards the callback alone.
 */
#include "mapping/profile_switching.h"

#include <utility>

#include "config/profiles.h"

namespace joycon::webgui {

void ProfileSwitching::SetSwitcher(Switcher switcher) {
    {
        std::lock_guard lock(mutex_);
        std::swap(switcher_, switcher);
    }
    // The old switcher is destroyed here, outside the lock, in case it holds something heavy.
}

std::optional<bool> ProfileSwitching::SwitchThroughOwner(const std::string& name) {
    Switcher switcher;
    {
        std::lock_guard lock(mutex_);
        // Copied so that the call below runs without the mutex; a switcher that called SetSwitcher
        // would otherwise deadlock.
        switcher = switcher_;
    }
    if (!switcher) return std::nullopt;
    return switcher(name);
}

std::optional<std::string> ProfileSwitching::TakeWanted(BindingEngine& engine, const AppConfig& config) {
    ProfileRequest request;
    if (!engine.TakeProfileRequest(request)) return std::nullopt;
    // A non-zero step takes precedence over the index.
    if (request.step != 0) return ProfileNameAfter(config, request.step);
    if (request.index < config.profiles.list.size()) return config.profiles.list[request.index].name;
    return std::nullopt;
}

}  // namespace joycon::webgui
