#pragma once
// Profile switches asked for by the controller's profile actions or by a caller: by name, through
// the owner of the configuration when there is one, so that a switch from the controller is
// stored like one from the page or the focused window.

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "config/app_config.h"
#include "mapping/binding_engine.h"

namespace joycon::webgui {

class ProfileSwitching {
public:
    // Switches the active profile where the configuration is kept; false when no profile has
    // that name.
    using Switcher = std::function<bool(const std::string& name)>;

    void SetSwitcher(Switcher switcher);
    // Through the switcher; nothing when there is none, and the caller switches by itself.
    std::optional<bool> SwitchThroughOwner(const std::string& name);
    // The name of the profile an action of the engine asked for, if any; the caller holds the lock
    // that guards both.
    static std::optional<std::string> TakeWanted(BindingEngine& engine, const AppConfig& config);

private:
    std::mutex mutex_;
    Switcher switcher_;
};

}  // namespace joycon::webgui
