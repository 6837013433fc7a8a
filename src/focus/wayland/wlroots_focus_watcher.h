#pragma once
// Wayland compositors of the wlroots family (sway, Hyprland, river, labwc, ...): the focused window
// is the toplevel their foreign-toplevel manager marks active. It lists XWayland windows too.

#include <memory>
#include <string>

#include "focus/focus_watcher.h"

namespace joycon::webgui {

// A watcher following the compositor of waylandDisplay (WAYLAND_DISPLAY's value: a socket name or
// path); null, with whyNot set, when it cannot be reached or offers no foreign-toplevel manager.
std::unique_ptr<FocusWatcher> StartWlrootsFocusWatcher(const std::string& waylandDisplay, const FocusCallback& onChange,
                                                       std::string& whyNot);

}  // namespace joycon::webgui
