#pragma once
// Linux: the compositor's own list of windows in a Wayland session that offers one (wlroots
// family), else the X server (XWayland in a Wayland session).

#include <memory>

#include "focus/focus_watcher.h"
#include "focus/x11/x11_focus_watcher.h"

namespace joycon::webgui {

// StartFocusWatcher for the given session rather than the process's environment.
std::unique_ptr<FocusWatcher> StartLinuxFocusWatcher(const X11Session& session, FocusCallback onChange);

}  // namespace joycon::webgui
